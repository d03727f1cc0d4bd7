// Saving the trader's choices through /api/settings, then reading the status
// again so what the page shows follows at once.
import { post } from './api.js';
import { refreshStatus } from './status.js';

// Resolves to null when saved, or {error, field} when refused.
export async function saveSettings(fields) {
  const r = await post('/api/settings', fields);
  if (r.status !== 200) return r;
  if (r.data && Array.isArray(r.data.errors) && r.data.errors.length) return { error: r.data.errors.join('; '), field: null };
  await refreshStatus();
  return null;
}
