'use strict';

/** The OS class of a platform text, by the same rule as the console's computer list. */
function platformClass(platform) {
  const p = String(platform || '').toLowerCase();
  if (p.includes('darwin') || p.includes('mac')) return 'mac';
  if (p.includes('win')) return 'windows';
  return 'linux';
}

module.exports = { platformClass };
