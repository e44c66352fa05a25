import { fireEvent, render, screen, waitFor, within } from '@testing-library/react';
import { useState } from 'react';
import { afterEach, describe, expect, it, vi } from 'vitest';
import { PageErrorBoundary } from '@/app/PageErrorBoundary';
import { changeLanguage } from '@/i18n/i18n';
import { resumePersistence } from '@/stores/persistence';
import { useUiStore } from '@/stores/uiStore';
import { fakeCalls, installFakeBridge, uninstallFakeBridge } from '../support/fakeBridge';

let broken = true;
function Fragile() {
  if (broken) throw new Error('a record without a name');
  return <p>the list</p>;
}

// A page reload in miniature: the boundary and what it holds mount afresh.
function Reloadable({ reload }: { reload: () => void }) {
  const [load, setLoad] = useState(0);
  return (
    <PageErrorBoundary
      key={load}
      reload={() => {
        reload();
        setLoad((n) => n + 1);
      }}
    >
      <Fragile />
    </PageErrorBoundary>
  );
}

afterEach(async () => {
  broken = true;
  uninstallFakeBridge(window);
  useUiStore.getState().closeConfirmDialog();
  vi.useRealTimers();
  vi.restoreAllMocks();
  resumePersistence();
  localStorage.clear();
  await changeLanguage('en');
});

describe('page error boundary', () => {
  it('shows the message instead of a blank page, logs the error, and Reload starts the page again', () => {
    const logged = vi.spyOn(console, 'error').mockImplementation(() => undefined);
    const reload = vi.fn();
    render(<Reloadable reload={reload} />);
    expect(screen.getByRole('alert').textContent).toContain('Something went wrong and the page stopped.');
    expect(logged.mock.calls.some((call) => call.some((arg) => arg instanceof Error && arg.message === 'a record without a name'))).toBe(true);
    broken = false;
    fireEvent.click(screen.getByRole('button', { name: 'Reload' }));
    expect(reload).toHaveBeenCalledTimes(1);
    expect(screen.getByText('the list')).toBeTruthy();
    expect(screen.queryByRole('alert')).toBeNull();
  });

  // Clearing the engine's records to mend a broken page would lose every
  // download, paused ones with their parts included: only the page's own
  // storage goes, after a confirmation that says what stays.
  it.each([
    ['confirmed', true],
    ['cancelled', false],
  ])('Reset page data asks first and never touches the engine: %s', async (_name, confirmed) => {
    vi.spyOn(console, 'error').mockImplementation(() => undefined);
    installFakeBridge(window);
    const stored = '{"state":{"downloads":[["x",{}]]},"version":0}';
    localStorage.setItem('velmora-downloads', stored);
    localStorage.setItem('velmora:lang', 'en');
    const reload = vi.fn();
    render(<PageErrorBoundary reload={reload}><Fragile /></PageErrorBoundary>);
    fireEvent.click(screen.getByRole('button', { name: 'Reset page data' }));
    const dialog = await screen.findByRole('alertdialog');
    expect(within(dialog).getByRole('heading').textContent).toBe('Reset page data');
    expect(dialog.textContent).toContain('Your downloads, their files and your queues are kept');
    expect(localStorage.getItem('velmora-downloads')).toBe(stored);
    fireEvent.click(within(dialog).getByRole('button', { name: confirmed ? 'Reset page data' : 'Cancel' }));
    await waitFor(() => expect(screen.queryByRole('alertdialog')).toBeNull());
    expect(localStorage.getItem('velmora-downloads')).toBe(confirmed ? null : stored);
    expect(localStorage.getItem('velmora:lang')).toBe('en');
    expect(reload).toHaveBeenCalledTimes(confirmed ? 1 : 0);
    expect(fakeCalls().map((c) => c.name)).not.toContain('clear_all_downloads');
  });

  it.each([
    ['fr', 'Réinitialiser les données de la page', 'Vos téléchargements, leurs fichiers et vos files d’attente sont conservés'],
    ['ar', 'إعادة تعيين بيانات الصفحة', 'تبقى تنزيلاتك وملفاتها وقوائم الانتظار كما هي'],
  ])('asks in %s', async (language, title, kept) => {
    vi.spyOn(console, 'error').mockImplementation(() => undefined);
    await changeLanguage(language);
    render(<PageErrorBoundary><Fragile /></PageErrorBoundary>);
    fireEvent.click(screen.getByRole('button', { name: title }));
    const dialog = await screen.findByRole('alertdialog');
    expect(within(dialog).getByRole('heading').textContent).toBe(title);
    expect(dialog.textContent).toContain(kept);
  });

  it.each([
    ['fr', 'Une erreur a arrêté la page.', 'Recharger', 'ltr'],
    ['ar', 'حدث خطأ فتوقفت الصفحة.', 'إعادة التحميل', 'rtl'],
  ])('speaks %s', async (language, message, reload, dir) => {
    vi.spyOn(console, 'error').mockImplementation(() => undefined);
    await changeLanguage(language);
    render(<PageErrorBoundary><Fragile /></PageErrorBoundary>);
    expect(screen.getByRole('alert').textContent).toContain(message);
    expect(screen.getByRole('alert').getAttribute('dir')).toBe(dir);
    expect(screen.getByRole('button', { name: reload })).toBeTruthy();
  });
});
