import type { SVGProps } from 'react';
import { cn } from '@/kit/cn';
import { LineSvg } from './LineSvg';
import { ICON_PATHS, type IconName } from './paths';

export type { IconName } from './paths';

export interface IconProps extends Omit<SVGProps<SVGSVGElement>, 'name' | 'strokeWidth'> {
  name: IconName;
  className?: string;
  strokeWidth?: number;
  title?: string;
}

const warned = new Set<string>();

/** One glyph of the icon set, drawn in the current text colour. */
export function Icon({ name, className, strokeWidth = 2, title, ...rest }: IconProps) {
  const paths = (ICON_PATHS as Record<string, readonly string[]>)[name];
  if (!paths) {
    // Only untyped data can get here; a missing glyph must not break a view.
    if (!warned.has(name)) {
      warned.add(name);
      console.warn(`[Icon] unknown icon name: ${String(name)}`);
    }
    return null;
  }
  const label = title ? { role: 'img', 'aria-label': title } : { 'aria-hidden': true as const };
  return (
    <LineSvg strokeWidth={strokeWidth} className={cn('size-5 shrink-0', className)} {...label} {...rest}>
      {title ? <title>{title}</title> : null}
      {paths.map((d) => (
        <path key={d} d={d} />
      ))}
    </LineSvg>
  );
}
