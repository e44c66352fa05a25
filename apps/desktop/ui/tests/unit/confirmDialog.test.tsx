import { act, render, screen } from '@testing-library/react';
import userEvent from '@testing-library/user-event';
import { beforeEach, describe, expect, it, vi } from 'vitest';
import { ConfirmDialog } from '@/dialogs/ConfirmDialog';
import { useUiStore, type ConfirmDialogConfig } from '@/stores';

const initialUi = useUiStore.getState();
beforeEach(() => useUiStore.setState(initialUi, true));

function open(config: Partial<ConfirmDialogConfig> = {}) {
  const full: ConfirmDialogConfig = { title: 'Clear?', description: 'Gone for good.', onConfirm: vi.fn(), onCancel: vi.fn(), ...config };
  act(() => useUiStore.getState().openConfirmDialog(full));
  return full;
}

describe('ConfirmDialog', () => {
  it('shows the default labels and the config texts', () => {
    render(<ConfirmDialog />);
    open();
    expect(screen.getByRole('alertdialog', { name: 'Clear?' })).toHaveProperty('textContent', expect.stringContaining('Gone for good.'));
    expect(screen.getByRole('button', { name: 'Cancel' })).toBeTruthy();
    expect(screen.getByRole('button', { name: 'Confirm' })).toBeTruthy();
  });

  it.each([
    ['the confirm button', async (user: ReturnType<typeof userEvent.setup>) => user.click(screen.getByRole('button', { name: 'Delete' })), true],
    ['Enter right after opening, focus on Cancel', async (user: ReturnType<typeof userEvent.setup>) => user.keyboard('{Enter}'), true],
    ['the cancel button', async (user: ReturnType<typeof userEvent.setup>) => user.click(screen.getByRole('button', { name: 'Keep' })), false],
    ['Escape', async (user: ReturnType<typeof userEvent.setup>) => user.keyboard('{Escape}'), false],
  ])('%s', async (_name, act_, confirmed) => {
    const user = userEvent.setup();
    render(<ConfirmDialog />);
    let openWhileRunning: boolean | null = null;
    const onConfirm = vi.fn(() => {
      openWhileRunning = useUiStore.getState().confirmDialogOpen;
    });
    const config = open({ confirmLabel: 'Delete', cancelLabel: 'Keep', variant: 'destructive', onConfirm });
    expect(document.activeElement).toBe(screen.getByRole('button', { name: 'Keep' }));
    await act_(user);
    expect([onConfirm.mock.calls.length > 0, (config.onCancel as ReturnType<typeof vi.fn>).mock.calls.length > 0]).toEqual([
      confirmed,
      !confirmed,
    ]);
    if (confirmed) expect(openWhileRunning).toBe(false);
    expect(screen.queryByRole('alertdialog')).toBeNull();
    expect(useUiStore.getState().confirmDialogConfig).toBeNull();
  });

  it('replaces the config on a second open and confirms only the new one', async () => {
    const user = userEvent.setup();
    render(<ConfirmDialog />);
    const first = open({ title: 'First' });
    const second = open({ title: 'Second', variant: 'primary' });
    expect(screen.getByRole('alertdialog', { name: 'Second' })).toBeTruthy();
    expect(screen.getByRole('button', { name: 'Confirm' }).className).toContain('bg-primary-600');
    await user.click(screen.getByRole('button', { name: 'Confirm' }));
    expect(second.onConfirm).toHaveBeenCalled();
    expect(first.onConfirm).not.toHaveBeenCalled();
  });

  it('keeps Tab inside the dialog', async () => {
    const user = userEvent.setup();
    render(
      <>
        <button type="button">Outside</button>
        <ConfirmDialog />
      </>,
    );
    open();
    const names = [];
    for (let i = 0; i < 3; i += 1) {
      await user.tab();
      names.push(document.activeElement?.textContent);
    }
    expect(names).toEqual(['Confirm', 'Cancel', 'Confirm']);
  });
});
