// A labelled form control with its counter, hint and error line.
import type { ReactNode } from 'react';
import { Icon } from './Icon';

export interface FieldControlProps {
  id: string;
  'aria-describedby': string | undefined;
  'aria-invalid': true | undefined;
}

/** What the control of a field carries: its id, the hint and error it is described by, its invalid state. */
export function fieldControlProps(id: string, hint?: ReactNode, error?: ReactNode): FieldControlProps {
  const described = [hint ? `${id}-hint` : null, error ? `${id}-error` : null].filter((x) => x !== null);
  return {
    id,
    'aria-describedby': described.length ? described.join(' ') : undefined,
    'aria-invalid': error ? true : undefined,
  };
}

export interface FormFieldProps {
  id: string;
  label: string;
  hint?: ReactNode;
  error?: ReactNode;
  counter?: string;
  children: (control: FieldControlProps) => ReactNode;
}

export function FormField({ id, label, hint, error, counter, children }: FormFieldProps) {
  return (
    <div className={error ? 'field has-error' : 'field'}>
      <div className="field__head">
        <label className="field__label" htmlFor={id}>
          {label}
        </label>
        {counter ? (
          <span className="field__counter" aria-hidden="true">
            {counter}
          </span>
        ) : null}
      </div>
      {children(fieldControlProps(id, hint, error))}
      {hint ? (
        <p className="field__hint" id={`${id}-hint`}>
          {hint}
        </p>
      ) : null}
      {error ? (
        <p className="field__error" id={`${id}-error`}>
          <Icon name="alert" />
          <span>{error}</span>
        </p>
      ) : null}
    </div>
  );
}

/** A form's own error (not one field's), read out as it appears; nothing without one. */
export function FormAlert({ message }: { message: ReactNode }) {
  if (!message) return null;
  return (
    <p className="form__error" role="alert">
      <Icon name="alert" />
      <span>{message}</span>
    </p>
  );
}
