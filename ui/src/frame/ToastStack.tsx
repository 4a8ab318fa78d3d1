// The toast stack: notifications that close by themselves unless looked at.
import { useEffect, useRef, useState } from 'react';
import { dismissToast } from '../core/actions';
import { appStore, currentI18n, type AppState, type Toast, type ToastTone } from '../core/appState';
import { useStore } from '../core/store';
import { Icon, type IconName } from '../elements/Icon';
import { selectLang } from './selectors';

export const TOAST_MS = 6000;
export const ERROR_TOAST_MS = 10_000;

const TONE_ICONS: Record<ToastTone, IconName> = { info: 'info', success: 'check', warning: 'alert', error: 'alert' };

const selectToasts = (s: AppState) => s.toasts;

function ToastItem({ toast }: { toast: Toast }) {
  const { t } = currentI18n();
  const [hovered, setHovered] = useState(false);
  const [focused, setFocused] = useState(false);
  const element = useRef<HTMLDivElement>(null);
  const held = hovered || focused;
  useEffect(() => {
    if (held) return;
    const timer = setTimeout(() => dismissToast(toast.id), toast.tone === 'error' ? ERROR_TOAST_MS : TOAST_MS);
    return () => clearTimeout(timer);
  }, [held, toast.id, toast.tone]);
  return (
    <div
      ref={element}
      className={`toast toast--${toast.tone}`}
      role={toast.tone === 'error' ? 'alert' : undefined}
      onPointerEnter={() => setHovered(true)}
      onPointerLeave={() => setHovered(false)}
      onFocus={() => setFocused(true)}
      onBlur={(event) => {
        if (!element.current?.contains(event.relatedTarget as Node | null)) setFocused(false);
      }}
    >
      <Icon name={TONE_ICONS[toast.tone]} className="toast__icon" />
      <p className="toast__message">{toast.message}</p>
      {toast.action ? (
        <button
          type="button"
          className="btn btn--ghost btn--sm toast__action"
          onClick={() => {
            toast.action?.run();
            dismissToast(toast.id);
          }}
        >
          {toast.action.label}
        </button>
      ) : null}
      <button type="button" className="icon-btn icon-btn--sm toast__close" aria-label={t.common.close} title={t.common.close} onClick={() => dismissToast(toast.id)}>
        <Icon name="close" />
      </button>
    </div>
  );
}

export function ToastStack() {
  const toasts = useStore(appStore, selectToasts);
  useStore(appStore, selectLang);
  return (
    <div className="toasts" aria-live="polite">
      {toasts.map((toast) => (
        <ToastItem key={toast.id} toast={toast} />
      ))}
    </div>
  );
}
