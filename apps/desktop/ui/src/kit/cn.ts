import { clsx, type ClassValue } from 'clsx';
import { extendTailwindMerge } from 'tailwind-merge';

// Our type scale and colour names, so that merging knows that `text-sm`
// (a size) and `text-dark-700` (a colour) do not replace each other.
const merge = extendTailwindMerge({
  extend: {
    theme: {
      color: ['background', 'foreground', 'primary', 'dark', 'danger', 'muted', 'accent', 'border', 'input', 'ring'],
    },
  },
});

/** Joins class names; later (caller) classes win over earlier ones. */
export function cn(...inputs: ClassValue[]): string {
  return merge(clsx(inputs));
}
