// The diagnostics: loaded when first opened, refreshable, copyable.
import { useState } from 'react';
import { loadDiagnostics } from '../../core/actions';
import { Icon } from '../../elements/Icon';
import { useI18n } from '../game/hooks';
import { diagnosticsCopyText, diagnosticsRows } from './model';

type CopyStatus = 'idle' | 'copied' | 'failed';

/** Writes to the system clipboard; false when the platform refuses. */
async function writeClipboard(text: string): Promise<boolean> {
  try {
    if (!navigator.clipboard?.writeText) return false;
    await navigator.clipboard.writeText(text);
    return true;
  } catch {
    return false;
  }
}

export function DiagnosticsSection() {
  const { t, fmt } = useI18n();
  const g = t.settings.diagnostics;
  const [data, setData] = useState<Record<string, unknown> | null>(null);
  const [loading, setLoading] = useState(false);
  const [copy, setCopy] = useState<CopyStatus>('idle');
  const [asked, setAsked] = useState(false);

  const load = async (refresh: boolean) => {
    setLoading(true);
    setCopy('idle');
    const reply = await loadDiagnostics(refresh);
    setLoading(false);
    if (reply) setData(reply);
  };
  const onToggle = (open: boolean) => {
    if (!open || asked || data) return;
    setAsked(true);
    void load(false);
  };

  const rows = data ? diagnosticsRows(t, fmt, data) : [];
  const copyText = diagnosticsCopyText(t, rows);
  const period = data && typeof data['sync_period_minutes'] === 'number' ? data['sync_period_minutes'] : null;
  return (
    <section className="settings-section" id="settings-diagnostics" aria-labelledby="settings-diagnostics-title">
      <h2 className="settings-section__title" id="settings-diagnostics-title">
        {g.title}
      </h2>
      <details className="diagnostics" onToggle={(e) => onToggle(e.currentTarget.open)}>
        <summary>{g.show}</summary>
        <p className="settings-section__hint">{g.hint}</p>
        {data ? (
          <>
            <dl className="diagnostics__rows">
              {rows.map((row) => (
                <div key={row.key} className="diagnostics__row">
                  <dt>{row.label}</dt>
                  <dd>{row.value}</dd>
                </div>
              ))}
            </dl>
            {period !== null ? <p className="settings-section__hint">{g.period(period)}</p> : null}
          </>
        ) : (
          <p className="settings-section__placeholder">{'\u00a0'}</p>
        )}
        <div className="settings-row">
          <button type="button" className="btn btn--ghost" disabled={loading} onClick={() => void load(true)}>
            <Icon name="refresh" className={loading ? 'is-spinning' : undefined} />
            <span>{loading ? g.refreshing : g.refresh}</span>
          </button>
          <button
            type="button"
            className="btn btn--ghost"
            disabled={!data}
            onClick={() => void writeClipboard(copyText).then((ok) => setCopy(ok ? 'copied' : 'failed'))}
          >
            <Icon name="check" />
            <span>{g.copy}</span>
          </button>
        </div>
        <p className="settings-section__hint" role="status">
          {copy === 'copied' ? g.copied : copy === 'failed' ? g.copyFailed : ''}
        </p>
        {copy === 'failed' ? <textarea className="input diagnostics__copy" readOnly rows={rows.length + 1} value={copyText} aria-label={g.title} /> : null}
      </details>
    </section>
  );
}
