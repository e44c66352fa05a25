import { changeLanguage, i18n } from '@/i18n/i18n';
import { act, fireEvent, render, screen } from '@testing-library/react';
import { afterEach, describe, expect, it } from 'vitest';
import { ContactList } from '@/about/ContactList';
import { ExtensionPanel } from '@/about/ExtensionPanel';
import { contactRows, type MakerValues } from '@/about/maker';
import { useUpdateStatusStore } from '@/stores/updateStatusStore';
import { forgetSystemManaged } from '@/update/systemInstall';
import { UpdateStatusPanel } from '@/update/UpdateStatusPanel';
import { fakeControl, installFakeBridge, uninstallFakeBridge } from '../support/fakeBridge';

const maker: MakerValues = {
  website: 'https://velmora.example.com',
  websiteLabel: 'velmora.example.com',
  email: 'velmora@example.com',
  phone: '+33 1 23 45 67 89',
  whatsapp: 'https://wa.me/33123456789',
  chromeStoreUrl: '',
  firefoxStoreUrl: '',
};

afterEach(() => uninstallFakeBridge(window));

describe('contact rows', () => {
  it.each([
    ['every value', maker, ['website', 'email', 'phone']],
    ['no website', { ...maker, website: '' }, ['email', 'phone']],
    ['a phone without its messaging link', { ...maker, whatsapp: '' }, ['website', 'email']],
    ['nothing set', { ...maker, website: '', email: '', phone: '' }, []],
  ])('with %s shows %j', (_name, values, kinds) => {
    expect(contactRows(values).map((r) => r.kind)).toEqual(kinds);
  });

  it.each([
    ['Email', 'velmora@example.com', 'mailto:velmora@example.com'],
    ['Phone and WhatsApp', '+33 1 23 45 67 89', 'https://wa.me/33123456789'],
    ['Website', 'velmora.example.com', 'https://velmora.example.com'],
  ])('the %s row shows %s, reads left to right and opens %s', async (_label, shown, target) => {
    installFakeBridge(window);
    render(<ContactList maker={maker} />);
    const value = screen.getByRole('button', { name: shown });
    expect(value.getAttribute('dir')).toBe('ltr');
    fireEvent.click(value);
    await act(async () => undefined);
    expect(fakeControl().openedUrls).toEqual([target]);
  });
});

describe('the extension panel', () => {
  it.each([
    ['no store listing', maker, false],
    ['store listings', { ...maker, chromeStoreUrl: 'https://chrome.example/x', firefoxStoreUrl: 'https://addons.example/x' }, true],
  ])('with %s: store buttons %s, else how to load the bundled extension', (_name, values, listed) => {
    installFakeBridge(window);
    render(<ExtensionPanel maker={values} />);
    expect(screen.queryByRole('button', { name: 'Add to Chrome' }) !== null).toBe(listed);
    expect(screen.queryByText(/Chrome Web Store/) !== null).toBe(listed);
    expect(screen.queryByText(/chrome:\/\/extensions/) !== null).toBe(!listed);
    expect(screen.queryByText(/about:debugging/) !== null).toBe(!listed);
  });

  it.each(['en', 'fr', 'ar'] as const)('in %s holds each folder, path and address whole, left to right', async (language) => {
    installFakeBridge(window);
    await changeLanguage(language);
    try {
      const { container } = render(<ExtensionPanel maker={maker} />);
      const names = [...container.querySelectorAll('bdi[data-name]')];
      expect(names.map((n) => n.textContent)).toEqual(
        expect.arrayContaining(['browser-extension', 'share/velmora-downloader/browser-extension', 'chrome://extensions', 'about:debugging#/runtime/this-firefox', 'manifest.json']),
      );
      expect(names.every((n) => n.getAttribute('dir') === 'ltr' && n.classList.contains('whitespace-nowrap'))).toBe(true);
      // Nothing of the sentences is lost around them.
      expect(container.querySelector('p')!.textContent).toBe(i18n.t('settings.browserExtensionsBundledDesc'));
    } finally {
      await changeLanguage('en');
    }
  });
});

describe('the update panel', () => {
  it.each([
    [true, 'Version 1.2.3 is the latest', false],
    [false, 'Version 1.2.3. No update source is set: this build does not look for updates.', true],
  ])('with an update source %s says "%s"', async (source, line, disabled) => {
    forgetSystemManaged();
    installFakeBridge(window, { updateSource: source });
    useUpdateStatusStore.setState({ status: 'current', version: null });
    render(<UpdateStatusPanel current="1.2.3" />);
    await act(async () => undefined);
    expect(screen.getByTestId('update-status-line').textContent).toBe(line);
    expect((screen.getByRole('button', { name: 'Check for updates' }) as HTMLButtonElement).disabled).toBe(disabled);
  });
});
