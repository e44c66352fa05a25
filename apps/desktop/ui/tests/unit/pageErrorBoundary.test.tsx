import { fireEvent, render, screen } from '@testing-library/react';
import { useState } from 'react';
import { afterEach, describe, expect, it, vi } from 'vitest';
import { PageErrorBoundary } from '@/app/PageErrorBoundary';
import { changeLanguage } from '@/i18n/i18n';
import { resumePersistence } from '@/stores/persistence';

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

  it('Reset page data removes the stored lists, then reloads', async () => {
    vi.useFakeTimers();
    vi.spyOn(console, 'error').mockImplementation(() => undefined);
    localStorage.setItem('velmora-downloads', '{"state":{"downloads":[["x",{}]]},"version":0}');
    localStorage.setItem('velmora:lang', 'en');
    const reload = vi.fn();
    render(<PageErrorBoundary reload={reload}><Fragile /></PageErrorBoundary>);
    fireEvent.click(screen.getByRole('button', { name: 'Reset page data' }));
    await vi.advanceTimersByTimeAsync(1000);
    expect(localStorage.getItem('velmora-downloads')).toBeNull();
    expect(localStorage.getItem('velmora:lang')).toBe('en');
    expect(reload).toHaveBeenCalledTimes(1);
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
