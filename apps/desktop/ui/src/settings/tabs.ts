import type { IconName } from '@/icons/Icon';

export type SettingsTab =
  | 'downloads'
  | 'categories'
  | 'notifications'
  | 'appearance'
  | 'extensions'
  | 'proxy'
  | 'saved-logins'
  | 'advanced'
  | 'about';

export interface TabEntry {
  id: SettingsTab;
  icon: IconName;
  titleKey: string;
}

/** The navigation's three groups, in order. */
export const TAB_GROUPS: readonly (readonly TabEntry[])[] = [
  [
    { id: 'downloads', icon: 'download', titleKey: 'settings.tabs.downloads' },
    { id: 'categories', icon: 'tag', titleKey: 'settings.tabs.categories' },
    { id: 'notifications', icon: 'bell', titleKey: 'settings.tabs.notifications' },
  ],
  [
    { id: 'appearance', icon: 'color-swatch', titleKey: 'settings.tabs.appearance' },
    { id: 'extensions', icon: 'puzzle', titleKey: 'settings.tabs.extensions' },
    { id: 'proxy', icon: 'globe-alt', titleKey: 'settings.tabs.proxy' },
    { id: 'saved-logins', icon: 'key', titleKey: 'settings.tabs.savedLogins' },
  ],
  [
    { id: 'advanced', icon: 'cog', titleKey: 'settings.tabs.advanced' },
    { id: 'about', icon: 'information-circle', titleKey: 'shell.about' },
  ],
];

export const TAB_TITLE: Record<SettingsTab, string> = Object.fromEntries(
  TAB_GROUPS.flat().map((tab) => [tab.id, tab.titleKey]),
) as Record<SettingsTab, string>;
