// The lounge profile in the settings: nickname, its limits and the blocked players.
import { useEffect, useState, type FormEvent } from 'react';
import { chatBlocks, chatDeleteProfile, chatMe, chatSetPseudonym, chatUnblock } from '../../core/actions';
import { appStore, type AppState } from '../../core/appState';
import { useStore } from '../../core/store';
import { showToast } from '../../core/toasts';
import type { ServiceReply } from '../../core/types';
import { ConfirmDialog } from '../../elements/ConfirmDialog';
import { FormAlert, FormField } from '../../elements/FormField';
import { Icon } from '../../elements/Icon';
import { serverFieldMessage, serviceErrorText } from '../../elements/textRules';
import { textLength } from '../../community/community';
import { useI18n } from '../game/hooks';
import { DEFAULT_LIMITS, readLimits, type ChatLimits, type ChatProfile } from './model';

interface BlockedPlayer {
  id: string;
  pseudonym: string;
}

const selectProfilesOpen = (s: AppState) => !!s.presence && s.presence['available'] === true && s.presence['profiles'] === true;

const blocksOf = (reply: ServiceReply): BlockedPlayer[] | null =>
  reply.ok && Array.isArray(reply['blocks']) ? (reply['blocks'] as BlockedPlayer[]) : null;

export function ChatProfileSection() {
  const open = useStore(appStore, selectProfilesOpen);
  if (!open) return null;
  return <ProfileSection />;
}

function ProfileSection() {
  const { t, fmt, lang } = useI18n();
  const p = t.live.profile;
  const [answered, setAnswered] = useState(false);
  const [unavailable, setUnavailable] = useState(false);
  const [profile, setProfile] = useState<ChatProfile | null>(null);
  const [limits, setLimits] = useState<ChatLimits>(DEFAULT_LIMITS);
  const [blocks, setBlocks] = useState<BlockedPlayer[]>([]);
  const [name, setName] = useState('');
  const [saving, setSaving] = useState(false);
  const [fieldError, setFieldError] = useState<string | null>(null);
  const [generalError, setGeneralError] = useState<string | null>(null);
  const [confirming, setConfirming] = useState(false);
  const [unblocking, setUnblocking] = useState<string | null>(null);

  useEffect(() => {
    let live = true;
    void chatMe().then((reply) => {
      if (!live) return;
      setAnswered(true);
      if (!reply.ok) {
        setUnavailable(true);
        return;
      }
      const current = (reply['profile'] as ChatProfile | null | undefined) ?? null;
      setProfile(current);
      setLimits(readLimits(reply['limits']));
      setName(current?.pseudonym ?? '');
    });
    void chatBlocks().then((reply) => {
      const list = blocksOf(reply);
      if (live && list) setBlocks(list);
    });
    return () => {
      live = false;
    };
  }, []);

  const save = async (event: FormEvent) => {
    event.preventDefault();
    if (saving) return;
    setSaving(true);
    const reply = await chatSetPseudonym(name);
    setSaving(false);
    if (reply.ok) {
      const next = (reply['profile'] as ChatProfile | null | undefined) ?? null;
      setProfile(next);
      setName(next?.pseudonym ?? name.trim());
      setFieldError(null);
      setGeneralError(null);
      showToast('success', p.saved);
    } else if (reply.error.code === 'invalid') {
      setGeneralError(null);
      setFieldError(serverFieldMessage(reply.error.fields?.['pseudonym'], lang, p.invalid) ?? p.invalid);
    } else {
      setFieldError(null);
      setGeneralError(serviceErrorText(t, reply.error));
    }
  };

  const remove = async () => {
    setConfirming(false);
    setSaving(true);
    const reply = await chatDeleteProfile();
    setSaving(false);
    if (reply.ok) {
      setProfile(null);
      setName('');
      showToast('success', p.removed);
    } else setGeneralError(serviceErrorText(t, reply.error));
  };

  const unblock = async (id: string) => {
    setUnblocking(id);
    const reply = await chatUnblock(id);
    setUnblocking(null);
    const list = blocksOf(reply);
    if (list) setBlocks(list);
    else if (!reply.ok) showToast('error', serviceErrorText(t, reply.error));
  };

  const trimmed = name.trim();
  const showForm = !(profile && (profile.status !== 'active' || profile.locked));
  return (
    <section className="settings-section" id="settings-profile" aria-labelledby="settings-profile-title">
      <h2 className="settings-section__title" id="settings-profile-title">
        {p.title}
      </h2>
      <p className="settings-section__hint">{p.intro}</p>
      {unavailable ? (
        <p className="note note--warning">
          <Icon name="alert" />
          <span>{p.unavailable}</span>
        </p>
      ) : null}
      {answered && !unavailable ? (
        <>
          <p className="profile__current">{profile ? p.current(profile.pseudonym) : p.none}</p>
          {profile?.status === 'suspended' ? (
            <p className="note note--warning">
              <Icon name="alert" />
              <span>{p.suspended(profile.suspended_until ? fmt.dateTime(profile.suspended_until) : null)}</span>
            </p>
          ) : null}
          {profile?.status === 'banned' ? (
            <p className="note note--warning">
              <Icon name="alert" />
              <span>{p.banned}</span>
            </p>
          ) : null}
          {profile?.locked ? (
            <p className="note note--info">
              <Icon name="info" />
              <span>{p.locked}</span>
            </p>
          ) : null}
          {showForm ? (
            <form className="form profile__form" noValidate onSubmit={(e) => void save(e)}>
              <FormField
                id="profile-name"
                label={p.label}
                hint={p.hint(limits.min, limits.max, limits.change_days)}
                error={fieldError}
                counter={`${textLength(name)} / ${limits.max}`}
              >
                {(control) => (
                  <input
                    {...control}
                    className="input"
                    value={name}
                    maxLength={limits.max + 4}
                    spellCheck={false}
                    autoComplete="off"
                    onChange={(e) => {
                      setName(e.target.value);
                      setFieldError(null);
                    }}
                  />
                )}
              </FormField>
              {profile?.can_change_at ? <p className="field__hint">{p.nextChange(fmt.dateTime(profile.can_change_at))}</p> : null}
              <FormAlert message={generalError} />
              <div className="form__actions">
                <button type="submit" className="btn btn--primary" disabled={saving || trimmed === '' || trimmed === (profile?.pseudonym ?? '')}>
                  {saving ? p.saving : p.save}
                </button>
                {profile ? (
                  <button type="button" className="btn btn--quiet" disabled={saving} onClick={() => setConfirming(true)}>
                    <Icon name="trash" />
                    <span>{p.remove}</span>
                  </button>
                ) : null}
              </div>
            </form>
          ) : null}
        </>
      ) : null}
      <p className="settings-section__hint">{p.privacy}</p>
      <h3 className="settings-section__subtitle">{p.blocks}</h3>
      {blocks.length === 0 ? (
        <p className="profile__blocks-empty">{p.noBlocks}</p>
      ) : (
        <ul className="profile__blocks">
          {blocks.map((b) => (
            <li key={b.id} className="profile__block">
              <span>{b.pseudonym}</span>
              <button type="button" className="btn btn--quiet btn--sm" disabled={unblocking === b.id} onClick={() => void unblock(b.id)}>
                {p.unblock}
              </button>
            </li>
          ))}
        </ul>
      )}
      <ConfirmDialog
        open={confirming}
        title={p.remove}
        body={p.removeConfirm}
        confirmLabel={p.remove}
        tone="danger"
        onConfirm={() => void remove()}
        onCancel={() => setConfirming(false)}
      />
    </section>
  );
}
