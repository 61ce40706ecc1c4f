// Differences between this program's URL parser and Node's built-in URL
// (Node 20: ada 2.9.2) that are understood, each as a precise rule and its
// reason. A difference no rule explains fails url_differential.mjs. A rule
// goes once Node agrees with the URL Standard there: the run prints how many
// differences each rule explained.

const special = new Set(['http:', 'https:', 'ws:', 'wss:', 'ftp:', 'file:']);

function parse(href) {
  try {
    return new URL(href);
  } catch {
    return null;
  }
}

// The input as the parser reads it: C0 controls and spaces trimmed at both
// ends, tabs and newlines removed.
function cleaned(input) {
  return input.replace(/^[\u0000-\u0020]+|[\u0000-\u0020]+$/g, '').replace(/[\t\n\r]/g, '');
}

function hasOpaquePath(href) {
  const url = parse(href);
  return url !== null && !special.has(url.protocol) && !href.slice(url.protocol.length).startsWith('/');
}

export const knownDifferences = [
  {
    reason:
      'Node accepts a relative input that holds "#" (but does not start with it) against a base with an ' +
      'opaque path, such as about:blank; the URL Standard fails it (no scheme state), as ours does.',
    explains: ({ input, base, ours, node }) =>
      base !== null && hasOpaquePath(base) && ours === null && node !== null &&
      !cleaned(input).startsWith('#') && cleaned(input).includes('#') && parse(cleaned(input)) === null,
  },
  {
    reason:
      'The URL Standard writes a space that ends an opaque path before "?" or "#" as %20, so that parsing the ' +
      'serialisation again keeps it (the conformance data in tests/data has such cases); Node predates the change.',
    explains: ({ ours, node }) => {
      if (ours === null || node === null || !hasOpaquePath(node)) return false;
      const end = node.search(/[?#]/);
      return end > 0 && node[end - 1] === ' ' && node.slice(0, end - 1) + '%20' + node.slice(end) === ours;
    },
  },
  {
    reason:
      'The URL Standard\'s path percent-encode set holds "^" (U+005E), so ours writes it as %5E in a path; ' +
      'Node predates that and keeps it.',
    explains: ({ ours, node }) => {
      if (ours === null || node === null) return false;
      const url = parse(node);
      if (url === null || !url.pathname.includes('^')) return false;
      const at = node.indexOf(url.pathname);
      return at >= 0 && node.slice(0, at) + url.pathname.replaceAll('^', '%5E') + node.slice(at + url.pathname.length) === ours;
    },
  },
  {
    reason:
      'A ".." segment that ends a path with no segment left leaves one empty segment (the URL Standard\'s ' +
      'path state appends "" when ".." is not followed by "/"), with or without a host, so ours ends in "/"; ' +
      'Node leaves no path at all.',
    explains: ({ ours, node }) => {
      if (ours === null || node === null) return false;
      const url = parse(node);
      if (url === null || url.pathname !== '') return false;
      const tail = url.search + url.hash;
      const cut = node.length - tail.length;
      return node.slice(0, cut) + '/' + node.slice(cut) === ours;
    },
  },
  {
    reason:
      'A "." segment that ends a path is dropped and leaves one empty segment in its place (the URL ' +
      'Standard\'s path state appends "" when "." is not followed by "/"), so ours ends in "/"; Node keeps the ' +
      '"." of a URL whose scheme is not special.',
    explains: ({ ours, node }) => {
      if (ours === null || node === null) return false;
      const url = parse(node);
      if (url === null || !url.pathname.endsWith('/.')) return false;
      const tail = url.search + url.hash;
      const cut = node.length - tail.length;
      return node.slice(0, cut - 1) + node.slice(cut) === ours;
    },
  },
];
