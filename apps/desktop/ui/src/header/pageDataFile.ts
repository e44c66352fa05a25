/** Writes the listed downloads and all queues to a file the user picks. Placeholder until the header bar lands. */
export async function exportPageData(): Promise<void> {}

/** Reads a page export file and adds its downloads through the engine. Placeholder until the header bar lands. */
export async function importPageData(): Promise<void> {}
