import { MAKER } from '@/about/maker';

/**
 * The maker's web site for the Help menu's "Visit website" item; empty means
 * not set, and the item is left out rather than pointing anywhere invented.
 */
export const MAKER_WEBSITE: string = MAKER.website;
