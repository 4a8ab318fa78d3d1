// The "more actions" menu: a button and a list of items driven by keyboard.
import { useLayoutEffect, useRef, useState, type KeyboardEvent } from 'react';
import { useDismiss } from './dismiss';
import { Icon, type IconName } from './Icon';

export interface MenuItem {
  id: string;
  label: string;
  icon?: IconName;
  danger?: boolean;
  disabled?: boolean;
  onSelect: () => void;
}

export interface OverflowMenuProps {
  label: string;
  items: readonly MenuItem[];
}

/** The enabled item after (step 1) or before (step -1) `from`, wrapping around; -1 when none is enabled. */
export function nextEnabled(items: readonly Pick<MenuItem, 'disabled'>[], from: number, step: 1 | -1): number {
  const n = items.length;
  for (let k = 1; k <= n; k++) {
    const i = (((from + step * k) % n) + n) % n;
    if (!items[i]?.disabled) return i;
  }
  return -1;
}

export function OverflowMenu({ label, items }: OverflowMenuProps) {
  const [open, setOpen] = useState(false);
  const [alignStart, setAlignStart] = useState(false);
  const wrapper = useRef<HTMLDivElement>(null);
  const button = useRef<HTMLButtonElement>(null);
  const list = useRef<HTMLUListElement>(null);
  useDismiss(open, () => setOpen(false), wrapper, button);

  const itemElements = () => [...(list.current?.querySelectorAll<HTMLButtonElement>('[role="menuitem"]') ?? [])];
  const focusItem = (index: number) => {
    if (index >= 0) itemElements()[index]?.focus({ preventScroll: true });
  };

  useLayoutEffect(() => {
    if (open) focusItem(nextEnabled(items, -1, 1));
    // Only on opening: later changes of the items keep the focus where it is.
  }, [open]);

  /** Opens the list towards the side of the window that has room for it. */
  const openMenu = () => {
    const box = button.current?.getBoundingClientRect();
    const width = button.current?.ownerDocument.defaultView?.innerWidth ?? 0;
    setAlignStart(!!box && box.left + box.width / 2 < width / 2);
    setOpen(true);
  };

  const onButtonKey = (event: KeyboardEvent<HTMLButtonElement>) => {
    if (event.key === 'ArrowDown' && !open) {
      event.preventDefault();
      openMenu();
    }
  };

  const onListKey = (event: KeyboardEvent<HTMLUListElement>) => {
    const current = itemElements().indexOf(event.target as HTMLButtonElement);
    switch (event.key) {
      case 'ArrowDown':
        event.preventDefault();
        focusItem(nextEnabled(items, current, 1));
        break;
      case 'ArrowUp':
        event.preventDefault();
        focusItem(nextEnabled(items, current < 0 ? 0 : current, -1));
        break;
      case 'Home':
        event.preventDefault();
        focusItem(nextEnabled(items, -1, 1));
        break;
      case 'End':
        event.preventDefault();
        focusItem(nextEnabled(items, items.length, -1));
        break;
      case 'Tab':
        setOpen(false);
        break;
      default:
        break;
    }
  };

  const choose = (item: MenuItem) => {
    setOpen(false);
    button.current?.focus({ preventScroll: true });
    item.onSelect();
  };

  return (
    <div className="menu" ref={wrapper}>
      <button
        ref={button}
        type="button"
        className="icon-btn icon-btn--lg"
        aria-label={label}
        title={label}
        aria-haspopup="menu"
        aria-expanded={open}
        onClick={() => (open ? setOpen(false) : openMenu())}
        onKeyDown={onButtonKey}
      >
        <Icon name="more" />
      </button>
      {open ? (
        <ul className={alignStart ? 'menu__list menu__list--start' : 'menu__list'} role="menu" aria-label={label} ref={list} onKeyDown={onListKey}>
          {items.map((item) => (
            <li key={item.id} role="none">
              <button
                type="button"
                role="menuitem"
                tabIndex={-1}
                className={item.danger ? 'menu__item menu__item--danger' : 'menu__item'}
                disabled={item.disabled}
                onClick={() => choose(item)}
              >
                {item.icon ? <Icon name={item.icon} /> : null}
                <span>{item.label}</span>
              </button>
            </li>
          ))}
        </ul>
      ) : null}
    </div>
  );
}
