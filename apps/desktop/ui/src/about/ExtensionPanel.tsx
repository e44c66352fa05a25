import { useTranslation } from 'react-i18next';
import { Icon } from '@/icons/Icon';
import { Button } from '@/kit/Button';
import { BrowserMark, type BrowserKey } from './BrowserMark';
import { IsolatedNames } from './IsolatedNames';
import { MAKER, type MakerValues } from './maker';
import { openExternal } from './openExternal';

interface StoreCard {
  marks: BrowserKey[];
  buttonMark: BrowserKey;
  titleKey: string;
  descKey: string;
  buttonKey: string;
  /** How to load the bundled extension into this browser, where the store has no listing. */
  stepsKey: string;
  /** How to keep it loaded, where loading it lasts only as long as the browser runs. */
  keepKey?: string;
  url: string;
}

/**
 * The invitation to install the browser extension: its store listings where
 * the build names them, else how to load the extension the program comes with.
 */
export function ExtensionPanel({ maker = MAKER }: { maker?: MakerValues }) {
  const { t } = useTranslation();
  const cards: StoreCard[] = [
    {
      marks: ['chrome', 'edge', 'brave', 'opera'],
      buttonMark: 'chrome',
      titleKey: 'settings.chromeTitle',
      descKey: 'settings.chromeDesc',
      buttonKey: 'settings.addToChrome',
      stepsKey: 'settings.chromeLoadSteps',
      url: maker.chromeStoreUrl,
    },
    {
      marks: ['firefox'],
      buttonMark: 'firefox',
      titleKey: 'settings.firefoxTitle',
      descKey: 'settings.firefoxDesc',
      buttonKey: 'settings.addToFirefox',
      stepsKey: 'settings.firefoxLoadSteps',
      keepKey: 'settings.firefoxKeepSteps',
      url: maker.firefoxStoreUrl,
    },
  ];
  return (
    <section className="flex flex-col gap-3">
      <h3 className="flex items-center gap-2 text-sm font-medium text-dark-900 dark:text-dark-100">
        <Icon name="collection" className="size-4" />
        {t('settings.browserExtensions')}
      </h3>
      <p className="text-sm text-muted-foreground">
        <IsolatedNames text={t(cards.some((card) => card.url) ? 'settings.browserExtensionsDesc' : 'settings.browserExtensionsBundledDesc')} />
      </p>
      {cards.map((card) => (
        <div
          key={card.titleKey}
          className="flex items-center justify-between gap-3 rounded-lg border border-dark-200 p-3 dark:border-dark-700"
        >
          <div className="flex min-w-0 flex-col gap-1">
            <div className="flex gap-1.5 text-dark-600 dark:text-dark-300">
              {card.marks.map((mark) => (
                <BrowserMark key={mark} browser={mark} size={20} />
              ))}
            </div>
            <span className="text-sm font-medium">{t(card.titleKey)}</span>
            <span className="text-xs text-muted-foreground">{t(card.descKey)}</span>
            {!card.url && (
              <span className="text-xs text-dark-700 dark:text-dark-200" data-load-steps="">
                <IsolatedNames text={t(card.stepsKey)} />
              </span>
            )}
            {!card.url && card.keepKey && (
              <span className="text-xs text-dark-700 dark:text-dark-200" data-keep-steps="">
                {t(card.keepKey)}
              </span>
            )}
          </div>
          {card.url && (
            <Button variant="outline" size="sm" onClick={() => openExternal(card.url)}>
              <BrowserMark browser={card.buttonMark} />
              {t(card.buttonKey)}
            </Button>
          )}
        </div>
      ))}
    </section>
  );
}
