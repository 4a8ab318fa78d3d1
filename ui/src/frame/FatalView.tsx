// The start-up failure screen.
import { appStore, currentI18n } from '../core/appState';
import { startPage } from '../core/page';
import { useStore } from '../core/store';
import { Icon } from '../elements/Icon';
import { Logo } from './Logo';
import { selectLang } from './selectors';

export function FatalView() {
  useStore(appStore, selectLang);
  const { t } = currentI18n();
  return (
    <main className="fatal" id="main" tabIndex={-1}>
      <Logo alt={t.app.name} className="fatal__logo" />
      <h1 className="fatal__title">{t.fatal.title}</h1>
      <p className="fatal__hint">{t.fatal.hint}</p>
      <button type="button" className="btn btn--primary" onClick={() => void startPage()}>
        <Icon name="refresh" />
        <span>{t.fatal.retry}</span>
      </button>
    </main>
  );
}
