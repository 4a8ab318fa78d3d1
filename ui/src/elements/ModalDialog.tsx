// A modal dialog on the native element: focus is remembered and given back,
// Escape and the backdrop close it through onClose.
import { useLayoutEffect, useRef, type KeyboardEvent, type ReactNode, type SyntheticEvent } from 'react';

export interface ModalDialogProps {
  open: boolean;
  onClose: () => void;
  labelledBy?: string;
  label?: string;
  onKeyDown?: (event: KeyboardEvent<HTMLDialogElement>) => void;
  className?: string;
  children?: ReactNode;
}

export function ModalDialog({ open, onClose, labelledBy, label, onKeyDown, className, children }: ModalDialogProps) {
  const ref = useRef<HTMLDialogElement>(null);
  useLayoutEffect(() => {
    const dialog = ref.current;
    if (!open || !dialog) return;
    const previous = dialog.ownerDocument.activeElement as HTMLElement | null;
    if (typeof dialog.showModal === 'function') {
      if (!dialog.open) dialog.showModal();
    } else dialog.setAttribute('open', '');
    return () => {
      if (typeof dialog.close === 'function' && dialog.open) dialog.close();
      else dialog.removeAttribute('open');
      if (previous && previous.isConnected && typeof previous.focus === 'function') previous.focus({ preventScroll: true });
    };
  }, [open]);
  const cancel = (event: SyntheticEvent<HTMLDialogElement>) => {
    event.preventDefault();
    onClose();
  };
  return (
    <dialog
      ref={ref}
      className={className ? `dialog ${className}` : 'dialog'}
      aria-labelledby={labelledBy}
      aria-label={labelledBy ? undefined : label}
      aria-modal="true"
      onCancel={cancel}
      onKeyDown={onKeyDown}
      onClick={(event) => {
        if (event.target === event.currentTarget) onClose();
      }}
    >
      {open ? <div className="dialog__panel">{children}</div> : null}
    </dialog>
  );
}

export interface DialogFormActionsProps {
  onCancel: () => void;
  cancelLabel: string;
  submitLabel: string;
  sending: boolean;
  tone?: 'primary' | 'danger';
}

/** A form dialog's cancel and submit buttons; the submit is disabled and marked busy while sending. */
export function DialogFormActions({ onCancel, cancelLabel, submitLabel, sending, tone = 'primary' }: DialogFormActionsProps) {
  return (
    <div className="dialog__actions">
      <button type="button" className="btn btn--ghost" onClick={onCancel}>
        {cancelLabel}
      </button>
      <button type="submit" className={`btn btn--${tone}`} aria-busy={sending || undefined} disabled={sending}>
        {submitLabel}
      </button>
    </div>
  );
}
