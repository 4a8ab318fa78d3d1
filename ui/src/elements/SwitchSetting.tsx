// A labelled on/off setting drawn as a switch.
export interface SwitchSettingProps {
  id: string;
  label: string;
  hint?: string;
  checked: boolean;
  disabled?: boolean;
  onChange: (checked: boolean) => void;
}

export function SwitchSetting({ id, label, hint, checked, disabled, onChange }: SwitchSettingProps) {
  const hintId = `${id}-hint`;
  return (
    <div className="switch-setting">
      <div className="switch-setting__text">
        <label className="switch-setting__label" htmlFor={id}>
          {label}
        </label>
        {hint ? (
          <p className="switch-setting__hint" id={hintId}>
            {hint}
          </p>
        ) : null}
      </div>
      <button
        type="button"
        id={id}
        role="switch"
        className="switch"
        aria-checked={checked}
        aria-describedby={hint ? hintId : undefined}
        disabled={disabled}
        onClick={() => onChange(!checked)}
      >
        <span className="switch__thumb" aria-hidden="true" />
      </button>
    </div>
  );
}
