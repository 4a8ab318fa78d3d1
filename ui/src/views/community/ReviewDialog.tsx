// The review form: nickname, text, play experience and language, checked before sending.
import { useState, type FormEvent } from 'react';
import { submitReview } from '../../core/actions';
import { BODY_MAX, NICKNAME_MAX, textLength, validateReview } from '../../community/community';
import { FormAlert, FormField } from '../../elements/FormField';
import { DialogFormActions, ModalDialog } from '../../elements/ModalDialog';
import { SelectField } from '../../elements/SelectField';
import { useI18n } from '../game/hooks';
import { fieldError, generalError, type Refusal } from './formErrors';
import { PLATFORMS, PLAYTIMES, deviceOf, myNickname, myRating, scoreName, useCommunity } from './model';
import { StarRow } from './Stars';

export interface ReviewDialogProps {
  open: boolean;
  gameId: string;
  title: string;
  onClose: () => void;
  onSent: () => void;
}

export function ReviewDialog(props: ReviewDialogProps) {
  return (
    <ModalDialog open={props.open} onClose={props.onClose} labelledBy="review-title" className="dialog--wide">
      {props.open ? <ReviewForm {...props} /> : null}
    </ModalDialog>
  );
}

function ReviewForm({ gameId, title, onClose, onSent }: ReviewDialogProps) {
  const { t, lang } = useI18n();
  const community = useCommunity();
  const [nickname, setNickname] = useState(() => myNickname(community));
  const [body, setBody] = useState('');
  const [platform, setPlatform] = useState<string>(() => deviceOf(community));
  const [playtime, setPlaytime] = useState('');
  const [language, setLanguage] = useState(lang === 'en' ? 'en' : 'fr');
  const [controller, setController] = useState(false);
  const [attempted, setAttempted] = useState(false);
  const [sending, setSending] = useState(false);
  const [refusal, setRefusal] = useState<Refusal | null>(null);
  const rating = myRating(community, gameId);
  const problems = validateReview({ nickname, body });
  const f = t.community.form;

  const clearFieldRefusal = () => setRefusal((r) => (r && r.code === 'invalid' ? null : r));

  const send = async (event: FormEvent) => {
    event.preventDefault();
    if (sending) return;
    setAttempted(true);
    if (problems.nickname || problems.body) return;
    setSending(true);
    const reply = await submitReview(gameId, {
      nickname: nickname.trim(),
      body: body.trim(),
      experience: { platform, ...(playtime ? { playtime } : {}), controller },
      language,
    });
    setSending(false);
    if (reply.ok) onSent();
    else setRefusal(reply.error);
  };

  const nicknameError = fieldError(t, lang, problems.nickname, attempted, refusal, 'nickname', f.problems, f.nickname);
  const bodyError = fieldError(t, lang, problems.body, attempted, refusal, 'body', f.problems, f.body);
  const general = generalError(t, refusal, t.community.needConnection);
  return (
    <form className="form review-form" noValidate onSubmit={(e) => void send(e)}>
      <h2 className="dialog__title" id="review-title">
        {f.title(title)}
      </h2>
      <p className="form__rules">{f.rules}</p>
      <p className="form__rating">
        {rating === null ? (
          f.withoutRating
        ) : (
          <>
            <StarRow value={rating} />
            <span>{f.withRating(scoreName(t, rating))}</span>
          </>
        )}
      </p>
      <FormField id="review-nickname" label={f.nickname} hint={f.nicknameHint} error={nicknameError} counter={`${textLength(nickname)} / ${NICKNAME_MAX}`}>
        {(control) => (
          <input
            {...control}
            className="input"
            value={nickname}
            maxLength={48}
            autoComplete="nickname"
            onChange={(e) => {
              setNickname(e.target.value);
              clearFieldRefusal();
            }}
          />
        )}
      </FormField>
      <FormField id="review-body" label={f.body} hint={f.bodyHint(10)} error={bodyError} counter={f.counter(textLength(body), BODY_MAX)}>
        {(control) => (
          <textarea
            {...control}
            className="input"
            rows={6}
            value={body}
            maxLength={2200}
            onChange={(e) => {
              setBody(e.target.value);
              clearFieldRefusal();
            }}
          />
        )}
      </FormField>
      <div className="form__row">
        <FormField id="review-platform" label={f.platform}>
          {(control) => (
            <SelectField
              {...control}
              value={platform}
              onChange={setPlatform}
              options={PLATFORMS.map((p) => ({ value: p, label: t.community.experience.platform[p] }))}
            />
          )}
        </FormField>
        <FormField id="review-playtime" label={f.playtime}>
          {(control) => (
            <SelectField
              {...control}
              value={playtime}
              onChange={setPlaytime}
              options={[{ value: '', label: f.playtimeNone }, ...PLAYTIMES.map((p) => ({ value: p, label: t.community.experience.playtime[p] }))]}
            />
          )}
        </FormField>
        <FormField id="review-language" label={f.language}>
          {(control) => (
            <SelectField
              {...control}
              value={language}
              onChange={setLanguage}
              options={[
                { value: 'fr', label: 'Français', lang: 'fr' },
                { value: 'en', label: 'English', lang: 'en' },
              ]}
            />
          )}
        </FormField>
      </div>
      <label className="check">
        <input type="checkbox" checked={controller} onChange={(e) => setController(e.target.checked)} />
        <span>{f.controller}</span>
      </label>
      <FormAlert message={general} />
      <DialogFormActions onCancel={onClose} cancelLabel={t.common.cancel} submitLabel={f.send} sending={sending} />
    </form>
  );
}
