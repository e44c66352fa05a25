import { forwardRef, useEffect, useRef, useState, type ComponentPropsWithoutRef } from 'react';
import { Checkbox as CheckboxPrimitive, Progress as ProgressPrimitive, Slider as SliderPrimitive, Switch as SwitchPrimitive } from 'radix-ui';
import { cn } from './cn';
import { CheckGlyph } from './Select';

const focusRing = 'outline-none focus-visible:ring-2 focus-visible:ring-primary-700';

/** The thumb travels toward the end side: rightward in ltr, leftward in rtl. */
export const Switch = forwardRef<HTMLButtonElement, ComponentPropsWithoutRef<typeof SwitchPrimitive.Root>>(
  function Switch({ className, ...props }, ref) {
    return (
      <SwitchPrimitive.Root
        ref={ref}
        className={cn(
          'peer inline-flex h-6 w-11 shrink-0 items-center rounded-full border-2 border-transparent transition-colors duration-150',
          'data-[state=checked]:bg-primary-600 data-[state=unchecked]:bg-dark-300 dark:data-[state=unchecked]:bg-dark-600',
          'disabled:cursor-not-allowed disabled:opacity-50',
          focusRing,
          className,
        )}
        {...props}
      >
        <SwitchPrimitive.Thumb
          className={cn(
            'pointer-events-none block size-5 rounded-full bg-white shadow-sm transition-transform duration-150',
            'data-[state=unchecked]:translate-x-0 data-[state=checked]:translate-x-5 rtl:data-[state=checked]:-translate-x-5',
          )}
        />
      </SwitchPrimitive.Root>
    );
  },
);

export const Slider = forwardRef<HTMLSpanElement, ComponentPropsWithoutRef<typeof SliderPrimitive.Root>>(
  function Slider({ className, ...props }, ref) {
    return (
      <SliderPrimitive.Root
        ref={ref}
        className={cn(
          'relative flex w-full touch-none select-none items-center data-[disabled]:opacity-50',
          className,
        )}
        {...props}
      >
        <SliderPrimitive.Track className="relative h-2 w-full grow overflow-hidden rounded-full bg-secondary">
          <SliderPrimitive.Range className="absolute h-full bg-primary" />
        </SliderPrimitive.Track>
        <SliderPrimitive.Thumb
          className={cn(
            'block size-5 rounded-full border-2 border-primary bg-background transition-colors duration-150',
            'outline-none focus-visible:ring-2 focus-visible:ring-ring focus-visible:ring-offset-2 focus-visible:ring-offset-background',
          )}
        />
      </SliderPrimitive.Root>
    );
  },
);

export const Checkbox = forwardRef<HTMLButtonElement, ComponentPropsWithoutRef<typeof CheckboxPrimitive.Root>>(
  function Checkbox({ className, ...props }, ref) {
    return (
      <CheckboxPrimitive.Root
        ref={ref}
        className={cn(
          'peer inline-flex size-5 shrink-0 items-center justify-center rounded border border-dark-500 bg-white dark:bg-dark-750',
          'data-[state=checked]:border-primary-600 data-[state=checked]:bg-primary-600 data-[state=checked]:text-white',
          'disabled:cursor-not-allowed disabled:opacity-50',
          focusRing,
          className,
        )}
        {...props}
      >
        <CheckboxPrimitive.Indicator className="flex items-center justify-center text-current">
          <CheckGlyph className="size-3" />
        </CheckboxPrimitive.Indicator>
      </CheckboxPrimitive.Root>
    );
  },
);

/**
 * A step shorter than this is drawn as a jump. The window draws whole
 * pixels, so a slide that short shows as one or two one-pixel moves within
 * its 150 ms, which a jump of the same length is not told apart from; yet
 * each slide has the page drawn again on every frame it lasts. With many
 * downloads running, their bars' slides after each batch of progress kept
 * the window drawing, and every key press waited behind those frames.
 */
export const SLIDE_MIN_PX = 2;

/** Whether a bar `trackPx` wide slides from `from` to `to` percent; an unmeasured track slides. */
export function barSlides(from: number, to: number, trackPx: number): boolean {
  return !(trackPx > 0) || (Math.abs(to - from) / 100) * trackPx >= SLIDE_MIN_PX;
}

/**
 * Whether the fill's last step slides, decided when its value changes and
 * kept until the next change (a render with the same value cuts no slide
 * short). The track's width comes from a ResizeObserver on the fill's
 * parent, so nothing here makes the page lay itself out.
 */
function useFillSlides(value: number) {
  const ref = useRef<HTMLDivElement>(null);
  const [trackPx, setTrackPx] = useState(0);
  const [step, setStep] = useState({ value, slides: true });
  if (step.value !== value) setStep({ value, slides: barSlides(step.value, value, trackPx) });
  useEffect(() => {
    const track = ref.current?.parentElement;
    if (!track || typeof ResizeObserver === 'undefined') return;
    const observer = new ResizeObserver((entries) => {
      const width = entries[0]?.contentRect.width;
      if (width !== undefined) setTrackPx(width);
    });
    observer.observe(track);
    return () => observer.disconnect();
  }, []);
  return { ref, slides: step.slides };
}

/**
 * The bar of a download whose total is not known: a quarter slides end to
 * end while it runs; otherwise the track stays empty, as any fill would
 * claim a share done that nobody knows.
 */
export function UnsizedProgress({ running, className }: { running: boolean; className?: string }) {
  return (
    <div
      className={cn('relative h-2 w-full overflow-hidden rounded-full bg-dark-200 dark:bg-dark-700', className)}
      data-progress={running ? 'sliding' : 'still'}
    >
      {running && <div className="absolute inset-y-0 w-1/4 rounded-full bg-primary-600 animate-[row-slide_1.5s_ease-in-out_infinite_alternate]" />}
    </div>
  );
}

/**
 * Fills from the page's start side: from the right in a right-to-left page.
 * The fill is a block as wide as the value, which its track lays out at its
 * own start edge, so no direction is read here.
 */
export const Progress = forwardRef<HTMLDivElement, ComponentPropsWithoutRef<typeof ProgressPrimitive.Root>>(
  function Progress({ className, value, ...props }, ref) {
    const shown = Math.min(100, Math.max(0, value ?? 0));
    const fill = useFillSlides(shown);
    return (
      <ProgressPrimitive.Root
        ref={ref}
        value={shown}
        className={cn('relative h-2 w-full overflow-hidden rounded-full bg-dark-200 dark:bg-dark-700', className)}
        {...props}
      >
        <ProgressPrimitive.Indicator
          ref={fill.ref}
          data-bar-fill=""
          className={cn('h-full bg-primary-600', fill.slides && 'transition-[width] duration-150')}
          style={{ width: `${shown}%` }}
        />
      </ProgressPrimitive.Root>
    );
  },
);
