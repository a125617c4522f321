'use strict';
// Route table: "METHOD /path/:param" patterns matched segment by segment. HEAD is served by the
// GET route of the same path (Node drops the body of a HEAD reply).

function compile(route) {
  const segments = route.path.split('/').slice(1);
  return { ...route, segments };
}

function matchSegments(segments, parts) {
  if (segments.length !== parts.length) return null;
  const params = {};
  for (let i = 0; i < segments.length; i++) {
    const seg = segments[i];
    if (seg.startsWith(':')) {
      let value;
      try {
        value = decodeURIComponent(parts[i]);
      } catch {
        return null;
      }
      if (value === '') return null;
      params[seg.slice(1)] = value;
    } else if (seg !== parts[i]) {
      return null;
    }
  }
  return params;
}

function createRouter(routes) {
  const table = routes.map(compile);
  return {
    /**
     * @returns {{route, params}} on a match; {allowed: [methods], public} when only the method
     *          differs; null when no route has this path.
     */
    match(method, pathname) {
      const parts = pathname.split('/').slice(1);
      const want = method === 'HEAD' ? 'GET' : method;
      const others = [];
      for (const route of table) {
        const params = matchSegments(route.segments, parts);
        if (!params) continue;
        if (route.method === want) return { route, params };
        others.push(route);
      }
      return others.length ? { allowed: others.map((r) => r.method), public: others.every((r) => r.public === true) } : null;
    },
  };
}

module.exports = { createRouter };
