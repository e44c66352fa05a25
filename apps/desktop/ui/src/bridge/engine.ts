import { commands, type CommandArguments, type HandOverHeaders, type QueueSchedule } from './commands';
import { engineErrorText } from './engineErrorText';
import type { Download, ProbeResult, Queue, QueueOptions, Settings, SiteCredential } from '@/types';

const readableProbe = (result: ProbeResult): ProbeResult =>
  result && typeof result.error === 'string' ? { ...result, error: engineErrorText(result.error) } : result;

// The engine's commands bound to the page's record types.
export const engine = {
  getSettings: () => commands.getSettings<Settings>(),
  updateSettings: (settings: Settings) => commands.updateSettings(settings),
  getCredentials: () => commands.getCredentials<SiteCredential>(),
  addCredential: (credential: SiteCredential) => commands.addCredential<SiteCredential>(credential),
  updateCredential: (credential: SiteCredential) => commands.updateCredential<SiteCredential>(credential),
  deleteCredential: commands.deleteCredential,
  getSecretStorage: commands.getSecretStorage,
  getBrowserIntegration: commands.getBrowserIntegration,
  getExtensionOrigins: commands.getExtensionOrigins,
  setExtensionOrigin: commands.setExtensionOrigin,
  probeLinks: (urls: string[], handOver?: HandOverHeaders) =>
    commands.probeLinks<ProbeResult>(urls, handOver).then((results) => (Array.isArray(results) ? results.map(readableProbe) : results)),
  savedFileNames: commands.savedFileNames,
  addDownload: (args: CommandArguments<'add_download'>) => commands.addDownload<Download>(args),
  startMediaDownload: (args: CommandArguments<'start_media_download'>) =>
    commands.startMediaDownload<Download>(args),
  addDownloadsBatch: (args: CommandArguments<'add_downloads_batch'>) => commands.addDownloadsBatch<Download>(args),
  pauseDownload: commands.pauseDownload,
  resumeDownload: commands.resumeDownload,
  cancelDownload: commands.cancelDownload,
  retryDownload: commands.retryDownload,
  deleteDownload: commands.deleteDownload,
  updateDownload: commands.updateDownload,
  moveDownloadFile: commands.moveDownloadFile,
  fileExists: commands.fileExists,
  openFile: commands.openFile,
  showInFolder: commands.showInFolder,
  openFolder: commands.openFolder,
  getQueueSchedules: (): Promise<QueueSchedule[]> => commands.getQueueSchedules(),
  createQueue: (name: string, options: QueueOptions) =>
    commands.createQueue<Queue>(name, options as Record<string, unknown>),
  updateQueue: (id: string, options: QueueOptions) =>
    commands.updateQueue<Queue>(id, options as Record<string, unknown>),
  deleteQueue: commands.deleteQueue,
  startQueue: commands.startQueue,
  stopQueue: commands.stopQueue,
  executePostAction: commands.executePostAction,
  clearAllDownloads: commands.clearAllDownloads,
  openDevtools: commands.openDevtools,
};
