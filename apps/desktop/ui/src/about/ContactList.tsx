import { useTranslation } from 'react-i18next';
import { Icon } from '@/icons/Icon';
import { contactRows, type MakerValues } from './maker';
import { openExternal } from './openExternal';

/** The maker's contact rows; the values read left to right in every language. */
export function ContactList({ maker }: { maker: MakerValues }) {
  const { t } = useTranslation();
  const rows = contactRows(maker);
  if (rows.length === 0) return null;
  return (
    <section className="flex flex-col gap-2">
      <h3 className="text-sm font-medium text-dark-900 dark:text-dark-100">{t('about.contact')}</h3>
      <ul className="divide-y divide-dark-200 rounded-lg border border-dark-200 dark:divide-dark-700 dark:border-dark-700">
        {rows.map((row) => (
          <li key={row.kind} data-contact={row.kind} className="flex items-center gap-3 px-3 py-2 text-sm">
            <Icon name={row.icon} className="size-4 text-muted-foreground" />
            <span className="w-40 shrink-0 text-muted-foreground">{t(row.labelKey)}</span>
            <button
              type="button"
              dir="ltr"
              className="min-w-0 truncate text-start text-primary-600 hover:underline dark:text-primary-400"
              onClick={() => openExternal(row.target)}
            >
              {row.shown}
            </button>
          </li>
        ))}
      </ul>
    </section>
  );
}
