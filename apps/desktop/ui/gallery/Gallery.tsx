import { useState, type ReactNode } from 'react';
import { useTranslation } from 'react-i18next';
import { PageProviders } from '@/app/PageProviders';
import { PageToaster } from '@/app/PageToaster';
import { useStartSettings } from '@/app/startSettings';
import { CATEGORY_ICON_PALETTE, categoryIconName } from '@/icons/categoryIcons';
import { CategoryBadgeIcon, categoryBadgeGlyph } from '@/icons/categoryBadgeGlyph';
import { Icon } from '@/icons/Icon';
import { ICON_NAMES } from '@/icons/paths';
import {
  AlertDialog,
  AlertDialogAction,
  AlertDialogCancel,
  AlertDialogContent,
  AlertDialogDescription,
  AlertDialogFooter,
  AlertDialogHeader,
  AlertDialogTitle,
  AlertDialogTrigger,
  Badge,
  Button,
  Checkbox,
  ContextMenu,
  ContextMenuContent,
  ContextMenuItem,
  ContextMenuSeparator,
  ContextMenuTrigger,
  Dialog,
  DialogContent,
  DialogDescription,
  DialogFooter,
  DialogHeader,
  DialogTitle,
  DialogTrigger,
  DropdownMenu,
  DropdownMenuContent,
  DropdownMenuItem,
  DropdownMenuSeparator,
  DropdownMenuTrigger,
  Input,
  Label,
  Popover,
  PopoverContent,
  PopoverTrigger,
  Progress,
  ScrollArea,
  Select,
  SelectContent,
  SelectItem,
  SelectTrigger,
  SelectValue,
  SelectionCheck,
  Separator,
  SidebarRow,
  Slider,
  Switch,
  ToggleGroup,
  ToggleGroupItem,
  ToolButton,
  showToast,
  type ButtonSize,
  type ButtonVariant,
} from '@/kit';
import { PRODUCT_IMAGES, TRAY_ICONS } from '@/assets';
import { formatBytes, formatDuration, formatSpeed } from '@/lib/format';

const VARIANTS: ButtonVariant[] = ['default', 'destructive', 'outline', 'secondary', 'ghost'];
const SIZES: ButtonSize[] = ['default', 'sm', 'lg', 'icon'];

function Section({ id, title, children }: { id: string; title: string; children: ReactNode }) {
  return (
    <section data-testid={id} className="flex flex-col gap-3 border-b py-4">
      <h2 className="text-sm font-medium text-muted-foreground">{title}</h2>
      <div className="flex flex-wrap items-center gap-3">{children}</div>
    </section>
  );
}

function Buttons() {
  const { t } = useTranslation();
  return (
    <Section id="buttons" title="Button">
      {VARIANTS.map((variant) => (
        <div key={variant} className="flex items-center gap-2" data-testid={`button-row-${variant}`}>
          {SIZES.map((size) =>
            size === 'icon' ? (
              <Button key={size} variant={variant} size={size} title={t('common.add')} aria-label={t('common.add')}>
                <Icon name="plus" className="size-4" />
              </Button>
            ) : (
              <Button key={size} variant={variant} size={size}>
                <Icon name="download" className="size-4" />
                {t('common.start')}
              </Button>
            ),
          )}
          <Button variant={variant} disabled>
            {t('common.pause')}
          </Button>
        </div>
      ))}
    </Section>
  );
}

function Fields() {
  const { t } = useTranslation();
  return (
    <Section id="fields" title="Input, Label">
      <div className="flex w-72 flex-col gap-2">
        <Label htmlFor="g-url">{t('newDownload.url')}</Label>
        <Input id="g-url" data-testid="input" placeholder={t('newDownload.urlPlaceholder')} />
      </div>
      <div className="flex w-72 flex-col gap-2">
        <Input id="g-disabled" disabled dir="ltr" defaultValue="/home/tester/Downloads" />
        <Label htmlFor="g-disabled">{t('newDownload.saveTo')}</Label>
      </div>
    </Section>
  );
}

function Dialogs() {
  const { t } = useTranslation();
  return (
    <Section id="dialogs" title="Dialog, AlertDialog">
      <Dialog>
        <DialogTrigger asChild>
          <Button data-testid="open-dialog">{t('menu.newDownload')}</Button>
        </DialogTrigger>
        <DialogContent data-testid="dialog">
          <DialogHeader>
            <DialogTitle>{t('menu.newDownload')}</DialogTitle>
            <DialogDescription>{t('newDownload.desc')}</DialogDescription>
          </DialogHeader>
          <Input placeholder={t('newDownload.urlPlaceholder')} />
          <DialogFooter>
            <Button variant="outline">{t('common.cancel')}</Button>
            <Button>{t('newDownload.startDownload')}</Button>
          </DialogFooter>
        </DialogContent>
      </Dialog>
      <AlertDialog>
        <AlertDialogTrigger asChild>
          <Button variant="destructive" data-testid="open-alert">
            {t('menu.resetAllData')}
          </Button>
        </AlertDialogTrigger>
        <AlertDialogContent data-testid="alert">
          <AlertDialogHeader>
            <AlertDialogTitle>{t('menu.confirmResetData.title')}</AlertDialogTitle>
            <AlertDialogDescription>{t('menu.confirmResetData.description')}</AlertDialogDescription>
          </AlertDialogHeader>
          <AlertDialogFooter>
            <AlertDialogCancel>{t('common.cancel')}</AlertDialogCancel>
            <AlertDialogAction>{t('menu.confirmResetData.confirm')}</AlertDialogAction>
          </AlertDialogFooter>
        </AlertDialogContent>
      </AlertDialog>
    </Section>
  );
}

function Menus() {
  const { t } = useTranslation();
  return (
    <Section id="menus" title="DropdownMenu, ContextMenu">
      <DropdownMenu>
        <DropdownMenuTrigger asChild>
          <Button variant="ghost" data-testid="open-menu">
            <Icon name="dots-horizontal" className="size-4" />
            {t('menu.tools')}
          </Button>
        </DropdownMenuTrigger>
        <DropdownMenuContent data-testid="menu">
          <DropdownMenuItem>
            <Icon name="document-download" className="size-4" />
            {t('menu.exportData')}
          </DropdownMenuItem>
          <DropdownMenuItem>{t('menu.importData')}</DropdownMenuItem>
          <DropdownMenuSeparator />
          <DropdownMenuItem inset>{t('menu.reloadApp')}</DropdownMenuItem>
          <DropdownMenuItem disabled>{t('menu.clearFailed')}</DropdownMenuItem>
        </DropdownMenuContent>
      </DropdownMenu>
      <ContextMenu>
        <ContextMenuTrigger
          data-testid="context-area"
          className="flex h-16 w-64 items-center justify-center rounded-md border border-dashed text-sm text-muted-foreground"
        >
          {t('contextMenu.pasteLinks')}
        </ContextMenuTrigger>
        <ContextMenuContent data-testid="context-menu">
          <ContextMenuItem>{t('contextMenu.pasteLinks')}</ContextMenuItem>
          <ContextMenuSeparator />
          <ContextMenuItem>{t('contextMenu.batchImport')}</ContextMenuItem>
          <ContextMenuItem>{t('contextMenu.newQueue')}</ContextMenuItem>
        </ContextMenuContent>
      </ContextMenu>
    </Section>
  );
}

const LONG_LIST = Array.from({ length: 30 }, (_, i) => `item-${i + 1}`);

function Selects() {
  const { t } = useTranslation();
  return (
    <Section id="selects" title="Select, Popover">
      <div className="w-56">
        <Select defaultValue="fr">
          <SelectTrigger data-testid="select-short" aria-label={t('settings.language')}>
            <SelectValue />
          </SelectTrigger>
          <SelectContent>
            <SelectItem value="en">English</SelectItem>
            <SelectItem value="fr">Français (French)</SelectItem>
            <SelectItem value="ar">العربية (Arabic)</SelectItem>
          </SelectContent>
        </Select>
      </div>
      <div className="w-56">
        <Select>
          <SelectTrigger data-testid="select-long" aria-label={t('newDownload.queue')}>
            <SelectValue placeholder={t('newDownload.selectQueue')} />
          </SelectTrigger>
          <SelectContent data-testid="select-long-content">
            {LONG_LIST.map((item, i) => (
              <SelectItem key={item} value={item}>
                {`${t('newDownload.queue')} ${i + 1}`}
              </SelectItem>
            ))}
          </SelectContent>
        </Select>
      </div>
      <div className="w-56">
        <Select disabled>
          <SelectTrigger aria-label={t('newDownload.category')}>
            <SelectValue placeholder={t('newDownload.selectCategory')} />
          </SelectTrigger>
          <SelectContent>
            <SelectItem value="x">x</SelectItem>
          </SelectContent>
        </Select>
      </div>
      <Popover>
        <PopoverTrigger asChild>
          <Button variant="outline" size="sm" data-testid="open-popover">
            {t('queues.changeColor')}
          </Button>
        </PopoverTrigger>
        <PopoverContent data-testid="popover">
          <p className="text-sm">{t('queueDialog.color')}</p>
        </PopoverContent>
      </Popover>
    </Section>
  );
}

function Controls() {
  const { t } = useTranslation();
  const [on, setOn] = useState(true);
  return (
    <Section id="controls" title="Switch, Slider, Checkbox, Progress">
      <label className="flex items-center gap-2 text-sm">
        <Switch data-testid="switch-on" checked={on} onCheckedChange={setOn} />
        {t('settings.enabled')}
      </label>
      <Switch aria-label={t('settings.disabled')} defaultChecked={false} />
      <Switch aria-label={t('settings.disabled')} disabled />
      <div className="w-48">
        <Slider aria-label={t('queueDialog.maxConcurrent', { n: 4 })} defaultValue={[4]} min={1} max={10} step={1} />
      </div>
      <div className="w-48">
        <Slider aria-label={t('queueDialog.maxConcurrent', { n: 2 })} defaultValue={[2]} max={10} disabled />
      </div>
      <Checkbox aria-label={t('downloadItem.select')} defaultChecked />
      <Checkbox aria-label={t('downloadItem.select')} />
      <Checkbox aria-label={t('downloadItem.select')} disabled />
      <Checkbox
        aria-label={t('deleteDialog.alsoDeleteFile')}
        defaultChecked
        className="data-[state=checked]:border-destructive data-[state=checked]:bg-destructive"
      />
      <div className="flex w-64 flex-col gap-2">
        <Progress data-testid="progress-30" value={30} />
        <Progress value={0} />
        <Progress value={100} />
      </div>
    </Section>
  );
}

function Display() {
  const { t } = useTranslation();
  return (
    <Section id="display" title="Badge, ScrollArea, ToggleGroup, Separator">
      <Badge>{t('queueDialog.defaultBadge')}</Badge>
      <Badge>{t('downloadItem.moved')}</Badge>
      <ScrollArea className="h-24 w-48 rounded-md border">
        <div className="p-2 text-sm">
          {['Music', 'Videos', 'Documents', 'Images', 'Archives', 'Programs', 'Misc', 'Games'].map((name) => (
            <div key={name} className="py-1">
              {name}
            </div>
          ))}
        </div>
      </ScrollArea>
      <ToggleGroup type="single" defaultValue="all">
        <ToggleGroupItem value="all">{t('filters.all')}</ToggleGroupItem>
        <ToggleGroupItem value="active">{t('filters.active')}</ToggleGroupItem>
        <ToggleGroupItem value="completed">{t('filters.completed')}</ToggleGroupItem>
        <ToggleGroupItem value="failed" disabled>
          {t('filters.failed')}
        </ToggleGroupItem>
      </ToggleGroup>
      <div className="flex h-8 items-center gap-2 text-sm">
        {t('sort.name')}
        <Separator orientation="vertical" />
        {t('sort.size')}
      </div>
      <Separator className="w-48" />
      <span dir="ltr" className="text-sm tabular-nums">
        {formatBytes(123456789)} · {formatSpeed(1536)} · {formatDuration(3599)}
      </span>
    </Section>
  );
}

function Chrome() {
  const { t } = useTranslation();
  const [active, setActive] = useState('all');
  return (
    <Section id="chrome" title="ToolButton, SidebarRow, selection check">
      <div className="flex items-center gap-1">
        <ToolButton icon="plus" label={t('menu.newDownload')} />
        <ToolButton icon="clipboard-copy" label={t('menu.fromClipboard')} />
        <ToolButton icon="cog" label={t('shell.settings')} disabled />
        <ToolButton icon="chevron-right" label={t('update.later')} className="rtl:[&>svg]:rotate-180" />
      </div>
      <div className="flex w-60 flex-col gap-1 rounded-md border p-2">
        <SidebarRow
          icon="download"
          label={t('sidebar.allDownloads')}
          active={active === 'all'}
          onClick={() => setActive('all')}
          trailing={<Badge>3</Badge>}
        />
        <SidebarRow
          icon="lightning-bolt"
          label={t('sidebar.active')}
          active={active === 'active'}
          onClick={() => setActive('active')}
        />
      </div>
      <div className="flex w-14 flex-col gap-1 rounded-md border p-2" data-testid="mini-rows">
        <SidebarRow icon="collection" label={t('sidebar.queues')} mini data-testid="mini-row" />
        <SidebarRow icon="folder" label={t('sidebar.categories')} mini />
      </div>
      <div className="flex items-center gap-2 text-sm">
        <SelectionCheck className="text-primary-600" />
        {t('shell.themeSystem')}
      </div>
    </Section>
  );
}

function Toasts() {
  const { t } = useTranslation();
  return (
    <Section id="toasts" title="Toasts">
      <Button size="sm" variant="secondary" onClick={() => showToast('success', t('toasts.downloadResumed'))}>
        {t('common.resume')}
      </Button>
      <Button
        size="sm"
        variant="secondary"
        onClick={() => showToast('error', t('toasts.pauseFailed'), { description: 'Download not found: 42' })}
      >
        {t('common.pause')}
      </Button>
    </Section>
  );
}

const BADGE_SAMPLES: Array<[string, string]> = [
  ['music', 'Music'],
  ['film', 'Videos'],
  ['file-text', 'Documents'],
  ['image', 'Images'],
  ['archive', 'Archives'],
  ['box', 'Programs'],
  ['star', 'My Games'],
  ['rocket', 'Misc'],
];

export function IconSheet() {
  return (
    <div className="flex flex-col gap-4 p-4">
      <div className="flex items-center gap-4" data-testid="artwork">
        <img src={PRODUCT_IMAGES.appIcon} alt="Velmora Downloader" className="size-9" draggable={false} />
        <img src={PRODUCT_IMAGES.logoLight} alt="Velmora" className="max-h-10 dark:hidden" draggable={false} />
        <img src={PRODUCT_IMAGES.logoDark} alt="Velmora" className="hidden max-h-10 dark:block" draggable={false} />
        <img src={TRAY_ICONS.color} alt="" className="size-8" />
        <img src={TRAY_ICONS.template} alt="" className="size-8 rounded bg-white p-0.5" />
      </div>
      <div data-testid="icon-sheet" className="grid grid-cols-10 gap-2">
        {ICON_NAMES.map((name) => (
          <div key={name} data-icon={name} className="flex flex-col items-center gap-1 rounded-md border p-2">
            <Icon name={name} className="size-6" />
            <span dir="ltr" className="w-full truncate text-center text-[10px] text-muted-foreground">
              {name}
            </span>
          </div>
        ))}
      </div>
      <div className="flex flex-wrap gap-3" data-testid="palette">
        {CATEGORY_ICON_PALETTE.map((name) => (
          <Icon key={name} name={name} className="size-5 text-dark-500 dark:text-dark-400" />
        ))}
      </div>
      <div className="flex flex-wrap gap-4" data-testid="badges">
        {BADGE_SAMPLES.map(([icon, name]) => (
          <span key={name} className="inline-flex items-center gap-1 text-sm">
            <CategoryBadgeIcon glyph={categoryBadgeGlyph(icon, name)} className="size-4" />
            <Icon name={categoryIconName(icon, name)} className="size-4 text-muted-foreground" />
            <span dir="ltr">{name}</span>
          </span>
        ))}
      </div>
    </div>
  );
}

export function Gallery() {
  useStartSettings();
  const { t } = useTranslation();
  const view = new URLSearchParams(window.location.search).get('view');
  return (
    <PageProviders>
      <div className="mx-auto max-w-5xl p-4">
        {view === 'icons' ? (
          <IconSheet />
        ) : (
          <>
            <h1 className="text-lg font-medium">{t('welcome.title')}</h1>
            <Buttons />
            <Fields />
            <Dialogs />
            <Menus />
            <Selects />
            <Controls />
            <Display />
            <Chrome />
            <Toasts />
          </>
        )}
      </div>
      <PageToaster />
    </PageProviders>
  );
}
