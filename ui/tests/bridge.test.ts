import { afterEach, describe, expect, it, vi } from 'vitest';
import { callCore, isOwnOrigin, selectIpcAdapter, useIpcAdapter } from '../src/core/bridge';
import { ERROR_CODES, makeError, normalizeError, type ShellBridge } from '../src/core/ipc';
import { createShellIpc, withCamelTwins } from '../src/core/shell';
import { scriptedAdapter } from './helpers';

afterEach(() => useIpcAdapter(null));

describe('normalizeError', () => {
  it.each([
    [{ code: 'disk_space', message: 'disque plein' }, makeError('disk_space', 'disque plein')],
    [{ code: 'Disk_Space', message: 'x' }, makeError('unknown', 'x')],
    [{ code: 'exec_not_allowed', message: 42 }, makeError('exec_not_allowed', '')],
    ['Command nope not found', makeError('unknown', 'Command nope not found')],
    [null, makeError('unknown', '')],
    [7, makeError('unknown', '')],
  ])('%j', (input, expected) => {
    expect(normalizeError(input)).toEqual(expected);
  });

  it('knows the 22 codes in order', () => {
    expect(ERROR_CODES).toHaveLength(22);
    expect(ERROR_CODES.slice(-3)).toEqual(['unknown', 'incompatible_platform', 'exec_not_allowed']);
  });
});

function fakeBridge(): ShellBridge & { sent: unknown[]; ended: unknown[] } {
  const bridge = {
    sent: [] as unknown[],
    ended: [] as unknown[],
    invoke: vi.fn(async (command: string, args: unknown) => {
      bridge.sent.push([command, args]);
      if (command === 'fail') throw { code: 'busy', message: 'occupé' };
      if (command === 'shell-fail') throw 'invalid args `game_id` for command `fail`: missing';
      return { ok: true };
    }),
    listen: vi.fn(async (event: string, _handler: unknown, target: unknown) => {
      bridge.sent.push(['listen', event, target]);
      return 17;
    }),
    unlisten: vi.fn((event: string, id: number) => {
      bridge.ended.push([event, id]);
    }),
  };
  return bridge;
}

describe('createShellIpc', () => {
  it('adds camelCase twins without overwriting one already given', () => {
    expect(withCamelTwins({ game_id: 'a', move_games: true, remove_rating: 1, news_id: 'n', block_id: 'x', blockId: 'kept', plain: 0, x_2y: 1 })).toEqual({
      game_id: 'a',
      gameId: 'a',
      move_games: true,
      moveGames: true,
      remove_rating: 1,
      removeRating: 1,
      news_id: 'n',
      newsId: 'n',
      block_id: 'x',
      blockId: 'kept',
      plain: 0,
      x_2y: 1,
      x2y: 1,
    });
  });

  it('sends the twins, normalises rejections and ends subscriptions once', async () => {
    const bridge = fakeBridge();
    const ipc = createShellIpc(bridge);
    expect(ipc.kind).toBe('shell');
    const args = { game_id: 'a' };
    await ipc.invoke('install_game', args);
    expect(args).toEqual({ game_id: 'a' });
    expect(bridge.sent[0]).toEqual(['install_game', { game_id: 'a', gameId: 'a' }]);
    await expect(ipc.invoke('fail', {})).rejects.toEqual({ code: 'busy', message: 'occupé' });
    await expect(ipc.invoke('shell-fail', {})).rejects.toMatchObject({ code: 'unknown', message: expect.stringContaining('invalid args') });

    const end = await ipc.listen('game-changed', () => undefined);
    await ipc.listen('net-status', () => undefined, { target: 'main' });
    expect(bridge.sent.slice(-2)).toEqual([
      ['listen', 'game-changed', { kind: 'Any' }],
      ['listen', 'net-status', { kind: 'AnyLabel', label: 'main' }],
    ]);
    end();
    end();
    await Promise.resolve();
    await Promise.resolve();
    expect(bridge.ended).toEqual([['game-changed', 17]]);
  });
});

describe('selectIpcAdapter', () => {
  const loadShell = () => import('../src/core/shell');
  const mockAdapter = scriptedAdapter({}, 'mock');
  const loadMock = async () => ({ createMockIpc: () => mockAdapter });
  const at = (protocol: string, hostname: string, bridge?: ShellBridge) => ({
    win: { __KORVENDIL__: bridge, location: { protocol, hostname } },
    loadShell,
    loadMock,
  });

  it('takes the shell adapter whenever the bridge exists', async () => {
    expect((await selectIpcAdapter(at('korvendil:', 'localhost', fakeBridge()))).kind).toBe('shell');
    expect((await selectIpcAdapter(at('http:', 'localhost', fakeBridge()))).kind).toBe('shell');
  });

  it('takes the simulation only off the launcher origin', async () => {
    expect(await selectIpcAdapter(at('http:', 'localhost'))).toBe(mockAdapter);
    await expect(selectIpcAdapter(at('korvendil:', 'localhost'))).rejects.toMatchObject({ reason: 'bridge-missing' });
    await expect(selectIpcAdapter(at('http:', 'korvendil.localhost'))).rejects.toMatchObject({ reason: 'bridge-missing' });
    expect(isOwnOrigin({ protocol: 'https:', hostname: 'example.org' })).toBe(false);
  });

  it('callCore turns every failure into a CoreError', async () => {
    useIpcAdapter(scriptedAdapter({ get_settings: () => Promise.reject(new Error('boom')) }));
    await expect(callCore('get_settings')).rejects.toEqual({ code: 'unknown', message: 'boom' });
  });
});
