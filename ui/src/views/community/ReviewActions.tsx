// Withdrawing the player's review, and reporting someone else's.
import { useState, type FormEvent } from 'react';
import { reportReview, withdrawReview } from '../../core/actions';
import { ConfirmDialog } from '../../elements/ConfirmDialog';
import { FormAlert, FormField } from '../../elements/FormField';
import { DialogFormActions, ModalDialog } from '../../elements/ModalDialog';
import { serviceErrorText } from '../../elements/textRules';
import { useI18n } from '../game/hooks';
import { fieldError, generalError, type Refusal } from './formErrors';
import { REVIEW_REPORT_REASONS, myRating, useCommunity } from './model';
import type { Review } from './ReviewsPanel';

export interface WithdrawReviewDialogProps {
  open: boolean;
  gameId: string;
  onClose: () => void;
  onDone: (message: string) => void;
}

export function WithdrawReviewDialog({ open, gameId, onClose, onDone }: WithdrawReviewDialogProps) {
  const { t } = useI18n();
  const community = useCommunity();
  const [removeRating, setRemoveRating] = useState(false);
  const [sending, setSending] = useState(false);
  const [error, setError] = useState<string | null>(null);
  const rated = myRating(community, gameId) !== null;
  const confirm = async () => {
    if (sending) return;
    setSending(true);
    const reply = await withdrawReview(gameId, rated && removeRating);
    setSending(false);
    if (reply.ok) {
      setError(null);
      setRemoveRating(false);
      onDone(t.community.withdrawn);
    } else setError(reply.error.code === 'network' ? t.community.error.network : serviceErrorText(t, reply.error));
  };
  const cancel = () => {
    setError(null);
    onClose();
  };
  return (
    <ConfirmDialog
      open={open}
      title={t.community.withdrawTitle}
      tone="danger"
      confirmLabel={t.community.withdrawConfirm}
      confirmDisabled={sending}
      onConfirm={() => void confirm()}
      onCancel={cancel}
      body={
        <>
          <p>{t.community.withdrawBody}</p>
          {rated ? (
            <label className="check">
              <input type="checkbox" checked={removeRating} onChange={(e) => setRemoveRating(e.target.checked)} />
              <span>{t.community.withdrawRating}</span>
            </label>
          ) : null}
          <FormAlert message={error} />
        </>
      }
    />
  );
}

export interface ReportReviewDialogProps {
  review: Review;
  onClose: () => void;
  onDone: () => void;
}

export function ReportReviewDialog({ review, onClose, onDone }: ReportReviewDialogProps) {
  const { t, lang } = useI18n();
  const [reason, setReason] = useState<string>('spam');
  const [details, setDetails] = useState('');
  const [attempted, setAttempted] = useState(false);
  const [sending, setSending] = useState(false);
  const [refusal, setRefusal] = useState<Refusal | null>(null);
  const detailsMissing = reason === 'other' && details.trim() === '';
  const send = async (event: FormEvent) => {
    event.preventDefault();
    if (sending) return;
    setAttempted(true);
    if (detailsMissing) return;
    setSending(true);
    const reply = await reportReview(review.id, reason, details.trim() || null);
    setSending(false);
    if (reply.ok) onDone();
    else setRefusal(reply.error);
  };
  const detailsError =
    attempted && detailsMissing
      ? t.community.reportDetailsMissing
      : fieldError(t, lang, undefined, attempted, refusal, 'details', {}, t.community.reportDetails);
  const general = generalError(t, refusal, t.community.needConnection);
  return (
    <ModalDialog open onClose={onClose} labelledBy="report-title">
      <form className="form report-form" noValidate onSubmit={(e) => void send(e)}>
        <h2 className="dialog__title" id="report-title">
          {t.community.reportTitle}
        </h2>
        <p>{t.community.reportIntro}</p>
        <fieldset className="choices">
          <legend>{t.community.reportReason}</legend>
          {REVIEW_REPORT_REASONS.map((r) => (
            <label key={r} className="choice">
              <input type="radio" name="report-reason" value={r} checked={reason === r} onChange={() => setReason(r)} />
              <span>{t.community.reasons[r]}</span>
            </label>
          ))}
        </fieldset>
        <FormField id="report-details" label={t.community.reportDetails} hint={t.community.reportDetailsHint} error={detailsError}>
          {(control) => (
            <textarea
              {...control}
              className="input"
              rows={3}
              maxLength={500}
              value={details}
              onChange={(e) => {
                setDetails(e.target.value);
                setRefusal((r) => (r && r.code === 'invalid' ? null : r));
              }}
            />
          )}
        </FormField>
        <FormAlert message={general} />
        <DialogFormActions onCancel={onClose} cancelLabel={t.common.cancel} submitLabel={t.community.reportSend} sending={sending} tone="danger" />
      </form>
    </ModalDialog>
  );
}
