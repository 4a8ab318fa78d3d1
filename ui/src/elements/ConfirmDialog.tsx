// A yes/no question in a modal dialog.
import { useId, type ReactNode } from 'react';
import { appStore, currentI18n, type AppState } from '../core/appState';
import { useStore } from '../core/store';
import { ModalDialog } from './ModalDialog';

export interface ConfirmDialogProps {
  open: boolean;
  title: string;
  body?: ReactNode;
  confirmLabel: string;
  tone?: 'primary' | 'danger';
  confirmDisabled?: boolean;
  onConfirm: () => void;
  onCancel: () => void;
}

const selectLang = (s: AppState) => s.lang;

export function ConfirmDialog({ open, title, body, confirmLabel, tone = 'primary', confirmDisabled, onConfirm, onCancel }: ConfirmDialogProps) {
  useStore(appStore, selectLang);
  const { t } = currentI18n();
  const titleId = useId();
  return (
    <ModalDialog open={open} onClose={onCancel} labelledBy={titleId} className="dialog--confirm">
      <h2 className="dialog__title" id={titleId}>
        {title}
      </h2>
      {body ? <div className="dialog__body">{body}</div> : null}
      <div className="dialog__actions">
        <button type="button" className="btn btn--ghost" onClick={onCancel}>
          {t.common.cancel}
        </button>
        <button type="button" className={`btn btn--${tone}`} disabled={confirmDisabled} onClick={onConfirm}>
          {confirmLabel}
        </button>
      </div>
    </ModalDialog>
  );
}
