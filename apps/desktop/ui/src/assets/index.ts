// The product images. The tray icons are inlined as data addresses whatever
// their size, since the shell receives them as data, not as paths.
import appIcon from './app-icon.png';
import logoDark from './logo-dark.svg';
import logoLight from './logo-light.png';
import trayColor from './tray-color.png?inline';
import trayTemplate from './tray-template.png?inline';

export const PRODUCT_IMAGES = { appIcon, logoLight, logoDark } as const;
export const TRAY_ICONS = { color: trayColor, template: trayTemplate } as const;
