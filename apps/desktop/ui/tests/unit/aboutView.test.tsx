import '@/i18n/i18n';
import { act, fireEvent, render, screen } from '@testing-library/react';
import { afterEach, describe, expect, it } from 'vitest';
import { ContactList } from '@/about/ContactList';
import { contactRows, type MakerValues } from '@/about/maker';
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
