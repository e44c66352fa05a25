import { Fragment, useState, type ReactNode } from 'react';
import { useTranslation } from 'react-i18next';
import { Icon } from '@/icons/Icon';
import {
  Button,
  Dialog,
  DialogBody,
  DialogContent,
  DialogDescription,
  DialogFooter,
  DialogHeader,
  DialogTitle,
  Input,
  Label,
  Popover,
  PopoverContent,
  PopoverTrigger,
  Select,
  SelectContent,
  SelectItem,
  SelectTrigger,
  SelectValue,
  Separator,
  Slider,
  Switch,
} from '@/kit';
import { cn } from '@/kit/cn';
import { Glyph as ShapeGlyph } from '@/icons/Glyph';
import { NIL_UUID, type Queue } from '@/types';
import { useOpeningKey } from './openingKey';
import { deleteQueue, saveQueueForm } from './queueActions';
import {
  POST_ACTION_CHOICES,
  QUEUE_COLOR_PALETTE,
  QUEUE_ICON_EMOJIS,
  WEEKDAYS,
  initialQueueForm,
  speedLimitFromInput,
  toggleDay,
  type PostActionChoice,
  type QueueForm,
} from './queueForm';
import { TimePicker } from './TimePicker';

export interface QueueEditorDialogProps {
  open: boolean;
  onOpenChange: (open: boolean) => void;
  /** Edit mode for a queue; create mode when null or absent. */
  editQueue?: Queue | null;
}

const ringed = 'ring-2 ring-primary-600 ring-offset-2 ring-offset-white dark:ring-offset-dark-950';

const TIME_FIELDS = [
  { key: 'startTime', glyph: 'play', label: 'queueDialog.startTime', placeholder: 'queueDialog.startTimePlaceholder' },
  { key: 'stopTime', glyph: 'pause', label: 'queueDialog.stopTime', placeholder: 'queueDialog.stopTimePlaceholder' },
] as const;

function Glyph({ name }: { name: (typeof POST_ACTION_CHOICES)[number]['glyph'] }) {
  return name === 'power' ? <ShapeGlyph name="power" className="size-4" /> : <Icon name={name} className="size-4" />;
}

function Field({ label, children, htmlFor }: { label: ReactNode; children: ReactNode; htmlFor?: string }) {
  return (
    <div className="flex flex-col gap-2">
      <Label htmlFor={htmlFor} className="text-dark-700 dark:text-dark-200">
        {label}
      </Label>
      {children}
    </div>
  );
}

function QueueEditorForm({ editQueue, onClose }: { editQueue: Queue | null; onClose: () => void }) {
  const { t } = useTranslation();
  const [form, setForm] = useState<QueueForm>(() => initialQueueForm(editQueue));
  const [saving, setSaving] = useState(false);
  const [colorOpen, setColorOpen] = useState(false);
  const [iconOpen, setIconOpen] = useState(false);
  const set = <K extends keyof QueueForm>(key: K, value: QueueForm[K]) => setForm((f) => ({ ...f, [key]: value }));
  const editing = editQueue !== null;

  const save = async () => {
    if (form.name.trim() === '' || saving) return;
    setSaving(true);
    try {
      if (await saveQueueForm(form, editQueue)) onClose();
    } catch (error) {
      console.error('Failed to save queue:', error instanceof Error ? error.message : String(error));
    } finally {
      setSaving(false);
    }
  };
  const remove = async () => {
    if (!editQueue) return;
    const gone = await deleteQueue(editQueue.id);
    // The Default queue only closes; a refused delete stays open to try again.
    if (gone || editQueue.id === NIL_UUID) onClose();
  };

  return (
    <>
      <DialogHeader>
        <DialogTitle>{editing ? t('queues.editQueue') : t('queueDialog.createTitle')}</DialogTitle>
        <DialogDescription>{editing ? t('queueDialog.editDesc') : t('queueDialog.createDesc')}</DialogDescription>
      </DialogHeader>
      <form
        className="flex min-h-0 flex-col gap-4"
        onSubmit={(e) => {
          e.preventDefault();
          void save();
        }}
      >
        <DialogBody className="flex flex-col gap-4">
          <Field label={t('queueDialog.name')} htmlFor="queue-name">
            <Input id="queue-name" value={form.name} placeholder={t('queueDialog.namePlaceholder')} onChange={(e) => set('name', e.currentTarget.value)} />
          </Field>
          <div className="grid grid-cols-2 gap-4">
            <Field label={t('queueDialog.color')}>
              <Popover open={colorOpen} onOpenChange={setColorOpen}>
                <PopoverTrigger asChild>
                  <Button variant="outline" className="w-full justify-start" data-color-button="">
                    <span className="size-4 rounded" style={{ backgroundColor: form.color }} />
                    <Icon name="color-swatch" className="size-4" />
                    {t('queueDialog.color')}
                  </Button>
                </PopoverTrigger>
                <PopoverContent align="start" className="w-auto p-3">
                  <div className="grid grid-cols-5 gap-2" data-color-grid="">
                    {QUEUE_COLOR_PALETTE.map((color) => (
                      <button
                        key={color}
                        type="button"
                        aria-label={color}
                        aria-pressed={form.color === color}
                        onClick={() => {
                          set('color', color);
                          setColorOpen(false);
                        }}
                        className={cn('size-8 rounded-md', form.color === color && ringed)}
                        style={{ backgroundColor: color }}
                      />
                    ))}
                  </div>
                </PopoverContent>
              </Popover>
            </Field>
            <Field label={t('queueDialog.icon')}>
              <Popover open={iconOpen} onOpenChange={setIconOpen}>
                <PopoverTrigger asChild>
                  <Button variant="outline" className="w-full justify-start" data-icon-button="">
                    {form.icon ? <span className="text-base leading-none">{form.icon}</span> : <ShapeGlyph name="smile" className="size-4" />}
                    {form.icon ? t('queueDialog.changeIcon') : t('queueDialog.addIcon')}
                  </Button>
                </PopoverTrigger>
                <PopoverContent align="start" className="w-auto p-3">
                  <div className="grid grid-cols-5 gap-2" data-emoji-grid="">
                    {[null, ...QUEUE_ICON_EMOJIS].map((emoji) => (
                      <button
                        key={emoji ?? 'none'}
                        type="button"
                        aria-pressed={form.icon === emoji}
                        onClick={() => {
                          set('icon', emoji);
                          setIconOpen(false);
                        }}
                        className={cn(
                          'flex size-8 items-center justify-center rounded-md bg-dark-50 text-lg hover:bg-dark-100 dark:bg-dark-750 dark:hover:bg-dark-700',
                          form.icon === emoji && ringed,
                        )}
                      >
                        {emoji ?? <span className="text-sm text-dark-500">✕</span>}
                      </button>
                    ))}
                  </div>
                </PopoverContent>
              </Popover>
            </Field>
          </div>
          <Field label={t('queueDialog.maxConcurrent', { n: form.maxConcurrent })}>
            <Slider
              min={1}
              max={16}
              step={1}
              value={[form.maxConcurrent]}
              onValueChange={([n]) => set('maxConcurrent', n)}
              aria-label={t('queueDialog.maxConcurrent', { n: form.maxConcurrent })}
            />
          </Field>
          <div className="flex flex-col gap-2">
            <div className="flex min-h-7 items-center justify-between gap-2">
              <Label htmlFor="queue-speed" className="text-dark-700 dark:text-dark-200">
                {t('queueDialog.speedLimitLabel')}
              </Label>
              {form.speedLimitKb !== null ? (
                <Button size="sm" variant="ghost" className="h-7" onClick={() => set('speedLimitKb', null)}>
                  {t('queueDialog.unlimited')}
                </Button>
              ) : null}
            </div>
            <Input
              id="queue-speed"
              type="number"
              min={0}
              value={form.speedLimitKb ?? ''}
              placeholder={t('queueDialog.unlimited')}
              onChange={(e) => set('speedLimitKb', speedLimitFromInput(e.currentTarget.value))}
            />
          </div>
          <Separator />
          <div className="flex items-center justify-between gap-2">
            <Label htmlFor="queue-schedule" className="flex items-center gap-2 text-dark-700 dark:text-dark-200">
              <Icon name="calendar" className="size-4" />
              {t('queueDialog.schedule')}
            </Label>
            <Switch id="queue-schedule" checked={form.scheduleOn} onCheckedChange={(on) => set('scheduleOn', on)} />
          </div>
          {form.scheduleOn ? (
            <div className="flex flex-col gap-4 ps-6 animate-in fade-in-0 slide-in-from-top-2 duration-200" data-schedule-block="">
              {/* Each time's label beside its picker, the two one above the
                  other: side by side, each picker had half the dialog and its
                  French or Arabic hint ran onto a second line. */}
              <div className="grid grid-cols-[auto_minmax(0,1fr)] items-center gap-x-3 gap-y-2" data-time-fields="">
                {TIME_FIELDS.map((field) => (
                  <Fragment key={field.key}>
                    <Label className="flex items-center gap-1.5 text-dark-700 dark:text-dark-200">
                      <Icon name={field.glyph} className="size-3.5" />
                      {t(field.label)}
                    </Label>
                    <TimePicker
                      value={form[field.key]}
                      onChange={(v) => set(field.key, v)}
                      placeholder={t(field.placeholder)}
                      aria-label={t(field.label)}
                    />
                  </Fragment>
                ))}
              </div>
              <div className="flex flex-col gap-2">
                <span className="text-sm font-medium text-dark-700 dark:text-dark-200">{t('queueDialog.activeDays')}</span>
                <div className="grid grid-cols-7 gap-1" data-days="">
                  {WEEKDAYS.map((day) => {
                    const on = form.days.includes(day);
                    return (
                      <button
                        key={day}
                        type="button"
                        aria-pressed={on}
                        onClick={() => set('days', toggleDay(form.days, day))}
                        className={cn(
                          'h-8 rounded-md text-xs font-medium transition-colors duration-150',
                          on ? 'bg-primary-600 text-white' : 'bg-dark-100 text-dark-600 hover:bg-dark-200 dark:bg-dark-750 dark:text-dark-300',
                        )}
                      >
                        {t(`queueDialog.days.${day}`)}
                      </button>
                    );
                  })}
                </div>
              </div>
            </div>
          ) : null}
          <Separator />
          <Field
            label={
              <span className="flex items-center gap-2">
                <ShapeGlyph name="power" className="size-4" />
                {t('queueDialog.whenCompletes')}
              </span>
            }
          >
            <Select value={form.action} onValueChange={(v) => set('action', v as PostActionChoice)}>
              <SelectTrigger aria-label={t('queueDialog.whenCompletes')}>
                <SelectValue placeholder={t('queueDialog.selectAction')} />
              </SelectTrigger>
              <SelectContent>
                {POST_ACTION_CHOICES.map((choice) => (
                  <SelectItem key={choice.value} value={choice.value}>
                    <span className="flex items-center gap-2">
                      <Glyph name={choice.glyph} />
                      {t(choice.key)}
                    </span>
                  </SelectItem>
                ))}
              </SelectContent>
            </Select>
          </Field>
          {form.action === 'run_command' ? (
            <div className="flex flex-col gap-1 ps-6">
              <Input
                aria-label={t('queueDialog.postAction.runCommand')}
                dir="ltr"
                className="font-mono text-sm"
                value={form.command}
                placeholder={t('queueDialog.commandPlaceholder')}
                onChange={(e) => set('command', e.currentTarget.value)}
              />
              <p className="text-[10px] text-muted-foreground">{t('queueDialog.commandHint')}</p>
            </div>
          ) : null}
        </DialogBody>
        <DialogFooter className="sm:justify-between">
          {editing ? (
            <Button variant="destructive" onClick={() => void remove()}>
              <Icon name="trash" className="size-4" />
              {t('common.delete')}
            </Button>
          ) : (
            <span />
          )}
          <div className="flex flex-col-reverse gap-3 sm:flex-row">
            <Button variant="outline" onClick={onClose}>
              {t('common.cancel')}
            </Button>
            <Button type="submit" disabled={form.name.trim() === '' || saving}>
              <ShapeGlyph name="save" className="size-4" />
              {saving ? t('queueDialog.saving') : editing ? t('queueDialog.saveChanges') : t('queueDialog.createButton')}
            </Button>
          </div>
        </DialogFooter>
      </form>
    </>
  );
}

/** Creates, changes or deletes a queue. */
export function QueueEditorDialog({ open, onOpenChange, editQueue }: QueueEditorDialogProps) {
  const { key, shown } = useOpeningKey(open, editQueue);
  return (
    <Dialog open={open} onOpenChange={onOpenChange}>
      <DialogContent className="max-h-[min(85vh,calc(100dvh-2rem))] max-w-[500px]" data-dialog="queue-editor">
        <QueueEditorForm key={key} editQueue={shown} onClose={() => onOpenChange(false)} />
      </DialogContent>
    </Dialog>
  );
}
