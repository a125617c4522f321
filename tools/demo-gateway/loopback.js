'use strict';
// Loopback rules: the demo gateway binds only to loopback addresses, and its unauthenticated
// doors (the console channel, the control interface) accept browsers only from loopback pages.

const net = require('node:net');

function isLoopbackAddress(host) {
  const h = String(host).replace(/^\[|\]$/g, '');
  if (net.isIPv4(h)) return h.split('.')[0] === '127';
  if (net.isIPv6(h)) return h === '::1' || /^::ffff:127\./i.test(h);
  return h.toLowerCase() === 'localhost';
}

/**
 * Whether a request may use an unauthenticated door. Programs (no Origin header) may; a browser
 * page may when it was served from a loopback address, as the native client's page is. Any other
 * site could otherwise drive the control interface or watch the console channel from the
 * operator's browser.
 */
function isAllowedOrigin(origin) {
  if (origin === undefined) return true;
  let url;
  try {
    url = new URL(origin);
  } catch {
    return false;
  }
  return (url.protocol === 'http:' || url.protocol === 'https:') && isLoopbackAddress(url.hostname);
}

module.exports = { isLoopbackAddress, isAllowedOrigin };
