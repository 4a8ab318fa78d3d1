// Mounts the views into #root and starts the page: the views module and the
// controller module load together, then the controller starts before the first render.
import { StrictMode } from 'react';
import { createRoot } from 'react-dom/client';
import { startPage } from './core/page';

export async function mount(doc: Document = document): Promise<void> {
  const rootElement = doc.getElementById('root');
  if (!rootElement) return;
  const root = createRoot(rootElement);
  const [{ App }, { startGamepadNavigation }] = await Promise.all([import('./App'), import('./nav/gamepad')]);
  startGamepadNavigation(doc.defaultView ?? window);
  root.render(
    <StrictMode>
      <App />
    </StrictMode>,
  );
  await startPage();
}
