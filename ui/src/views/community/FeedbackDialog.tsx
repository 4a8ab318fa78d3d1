// A problem report or an idea for the team, about a game or the launcher.
import { useEffect, useState, type FormEvent } from 'react';
import { loadFeedbackTech, sendFeedback } from '../../core/actions';
import { showToast } from '../../core/toasts';
import { textLength, validateFeedback } from '../../community/community';
import { FormAlert, FormField } from '../../elements/FormField';
import { DialogFormActions, ModalDialog } from '../../elements/ModalDialog';
import { SelectField } from '../../elements/SelectField';
import { useI18n } from '../game/hooks';
import { fieldError, generalError, type Refusal } from './formErrors';
import { FEEDBACK_CATEGORIES, categoryForKind, defaultCategory, techRows, type FeedbackKind } from './model';

export interface FeedbackDialogProps {
  open: boolean;
  gameId: string | null;
  gameTitle?: string;
  onClose: () => void;
}

export function FeedbackDialog(props: FeedbackDialogProps) {
  return (
    <ModalDialog open={props.open} onClose={props.onClose} labelledBy="feedback-title" className="dialog--wide">
      {props.open ? <FeedbackForm {...props} /> : null}
    </ModalDialog>
  );
}

const KINDS: readonly FeedbackKind[] = ['bug', 'suggestion'];

/** What `send_feedback` receives: trimmed texts, the optional ones only when not blank. */
export function feedbackPayload(form: {
  kind: FeedbackKind;
  category: string;
  gameId: string | null;
  title: string;
  description: string;
  steps: string;
  expected: string;
  actual: string;
  nickname: string;
  email: string;
  includeTech: boolean;
}): Record<string, unknown> {
  const optional = (key: string, value: string) => (value.trim() ? { [key]: value.trim() } : {});
  return {
    kind: form.kind,
    category: form.category,
    game_id: form.gameId,
    title: form.title.trim(),
    description: form.description.trim(),
    ...(form.kind === 'bug' ? { ...optional('steps', form.steps), ...optional('expected', form.expected), ...optional('actual', form.actual) } : {}),
    ...optional('nickname', form.nickname),
    ...optional('email', form.email),
    include_tech: form.includeTech,
  };
}

function FeedbackForm({ gameId, gameTitle, onClose }: FeedbackDialogProps) {
  const { t, lang } = useI18n();
  const fb = t.community.feedback;
  const [tech, setTech] = useState<Record<string, unknown> | null>(null);
  const [kind, setKind] = useState<FeedbackKind>('bug');
  const [category, setCategory] = useState(() => defaultCategory('bug', gameId !== null));
  const [title, setTitle] = useState('');
  const [description, setDescription] = useState('');
  const [steps, setSteps] = useState('');
  const [expected, setExpected] = useState('');
  const [actual, setActual] = useState('');
  const [nickname, setNickname] = useState('');
  const [email, setEmail] = useState('');
  const [includeTech, setIncludeTech] = useState(false);
  const [attempted, setAttempted] = useState(false);
  const [sending, setSending] = useState(false);
  const [refusal, setRefusal] = useState<Refusal | null>(null);

  useEffect(() => {
    let live = true;
    void loadFeedbackTech(gameId).then((reply) => {
      if (live) setTech(reply);
    });
    return () => {
      live = false;
    };
  }, [gameId]);

  const problems = validateFeedback({ title, description, email });
  const edited = <T,>(set: (v: T) => void) => (v: T) => {
    set(v);
    setRefusal((r) => (r && r.code === 'invalid' ? null : r));
  };
  const switchKind = (next: FeedbackKind) => {
    setKind(next);
    setCategory((c) => categoryForKind(c, next, gameId !== null));
  };

  const send = async (event: FormEvent) => {
    event.preventDefault();
    if (sending) return;
    setAttempted(true);
    if (Object.keys(problems).length > 0) return;
    setSending(true);
    const reply = await sendFeedback(
      feedbackPayload({ kind, category, gameId, title, description, steps, expected, actual, nickname, email, includeTech: includeTech && tech !== null }),
    );
    setSending(false);
    if (reply.ok) {
      const reference = typeof reply['reference'] === 'string' && reply['reference'] ? reply['reference'] : null;
      showToast('success', reference ? fb.sent(reference) : fb.sentNoRef);
      onClose();
    } else setRefusal(reply.error);
  };

  const error = (field: 'title' | 'description' | 'email', label: string) =>
    fieldError(t, lang, problems[field], attempted, refusal, field, fb.problems, label);
  const general = generalError(t, refusal, t.community.needConnection);
  const platforms: Record<string, string> = t.community.experience.platform;
  const rows = techRows(tech);
  return (
    <form className="form feedback-form" noValidate onSubmit={(e) => void send(e)}>
      <h2 className="dialog__title" id="feedback-title">
        {gameId ? fb.titleGame(gameTitle ?? gameId) : fb.title}
      </h2>
      <p>{fb.intro}</p>
      <fieldset className="choices choices--inline">
        <legend>{fb.kind}</legend>
        {KINDS.map((k) => (
          <label key={k} className="choice">
            <input type="radio" name="feedback-kind" value={k} checked={kind === k} onChange={() => switchKind(k)} />
            <span>{fb.kinds[k]}</span>
          </label>
        ))}
      </fieldset>
      <FormField id="feedback-category" label={fb.category}>
        {(control) => (
          <SelectField
            {...control}
            value={category}
            onChange={setCategory}
            options={FEEDBACK_CATEGORIES[kind].map((c) => ({ value: c, label: (fb.categories as Record<string, string>)[c] ?? c }))}
          />
        )}
      </FormField>
      <FormField id="feedback-subject" label={fb.subject} hint={fb.subjectHint} error={error('title', fb.subject)} counter={`${textLength(title)} / 120`}>
        {(control) => <input {...control} className="input" maxLength={160} value={title} onChange={(e) => edited(setTitle)(e.target.value)} />}
      </FormField>
      <FormField
        id="feedback-description"
        label={fb.description}
        hint={fb.descriptionHint}
        error={error('description', fb.description)}
        counter={`${textLength(description)} / 4000`}
      >
        {(control) => (
          <textarea {...control} className="input" rows={5} maxLength={4400} value={description} onChange={(e) => edited(setDescription)(e.target.value)} />
        )}
      </FormField>
      {kind === 'bug' ? (
        <>
          <FormField id="feedback-steps" label={fb.steps}>
            {(control) => <textarea {...control} className="input" rows={3} maxLength={3000} value={steps} onChange={(e) => setSteps(e.target.value)} />}
          </FormField>
          <div className="form__row">
            <FormField id="feedback-expected" label={fb.expected}>
              {(control) => (
                <textarea {...control} className="input" rows={2} maxLength={1500} value={expected} onChange={(e) => setExpected(e.target.value)} />
              )}
            </FormField>
            <FormField id="feedback-actual" label={fb.actual}>
              {(control) => <textarea {...control} className="input" rows={2} maxLength={1500} value={actual} onChange={(e) => setActual(e.target.value)} />}
            </FormField>
          </div>
        </>
      ) : null}
      <div className="form__row">
        <FormField id="feedback-nickname" label={fb.nickname}>
          {(control) => <input {...control} className="input" maxLength={32} value={nickname} onChange={(e) => setNickname(e.target.value)} />}
        </FormField>
        <FormField id="feedback-email" label={fb.email} hint={fb.emailHint} error={error('email', fb.email)}>
          {(control) => (
            <input {...control} className="input" type="email" maxLength={254} value={email} onChange={(e) => edited(setEmail)(e.target.value)} />
          )}
        </FormField>
      </div>
      {tech ? (
        <div className="feedback-tech">
          <label className="check">
            <input type="checkbox" checked={includeTech} aria-describedby="feedback-tech-hint" onChange={(e) => setIncludeTech(e.target.checked)} />
            <span>{fb.tech}</span>
          </label>
          <p className="field__hint" id="feedback-tech-hint">
            {fb.techHint}
          </p>
          <dl className={includeTech ? 'feedback-tech__rows' : 'feedback-tech__rows is-dimmed'}>
            {rows.map((row) => (
              <div key={row.key} className="feedback-tech__row">
                <dt>{fb.techRow[row.key]}</dt>
                <dd>{row.key === 'os' ? (platforms[row.value] ?? row.value) : row.value}</dd>
              </div>
            ))}
          </dl>
        </div>
      ) : null}
      <FormAlert message={general} />
      <DialogFormActions onCancel={onClose} cancelLabel={t.common.cancel} submitLabel={fb.send} sending={sending} />
    </form>
  );
}
