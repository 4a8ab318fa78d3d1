// Mounts the views into #root and starts the page.
import { StrictMode } from 'react';
import { createRoot } from 'react-dom/client';
import { startPage } from './core/page';
import { startGamepadNavigation } from './nav/gamepad';

export async function mount(doc: Document = document): Promise<void> {
  const rootElement = doc.getElementById('root');
  if (!rootElement) return;
  const root = createRoot(rootElement);
  const { App } = await import('./App');
  startGamepadNavigation(doc.defaultView ?? window);
  root.render(
    <StrictMode>
      <App />
    </StrictMode>,
  );
  await startPage();
}
