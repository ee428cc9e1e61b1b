// Builds the editor page: src/main.js and everything it imports into a
// module script and a style sheet, the exports' worker into a module script
// of its own (export-worker.js), the parts the page imports when first needed
// (KaTeX, the read view's renderer, the exports) into files of their own
// under chunks/, src/index.html beside them (and src/print.html, the page
// the PDF export lays documents out in, with its own src/print_main.js),
// and KaTeX's style sheet and fonts under katex/, where both the page and
// the HTML export read them.
//
//   node build.mjs [--out DIR]      (default: dist)
//
// The output folder is replaced as a whole, so a file removed from the page
// never lingers in the packed program.
import { build } from 'esbuild';
import { cpSync, existsSync, mkdirSync, readdirSync, readFileSync, rmSync, writeFileSync } from 'node:fs';
import { dirname, join, relative, resolve } from 'node:path';
import { createRequire } from 'node:module';
import { fileURLToPath } from 'node:url';

const here = dirname(fileURLToPath(import.meta.url));
const args = process.argv.slice(2);
const outIndex = args.indexOf('--out');
const out = resolve(here, outIndex >= 0 && args[outIndex + 1] ? args[outIndex + 1] : 'dist');
const src = join(here, 'src');

rmSync(out, { recursive: true, force: true });
mkdirSync(out, { recursive: true });

const hint = 'page build failed; when a package could not be resolved, the installed ' +
  'packages are older than package-lock.json: run scripts/setup (or `npm ci` in page/)';
const built = await build({
  // The page, the worker that makes the exports away from the editor's
  // thread (src/export/worker.js), and the PDF's print page.
  entryPoints: {
    main: join(src, 'main.js'),
    'export-worker': join(src, 'export', 'worker.js'),
    print_main: join(src, 'print_main.js'),
  },
  metafile: true,
  // The metafile's paths are relative to this folder.
  absWorkingDir: here,
  outdir: out,
  bundle: true,
  minify: true,
  sourcemap: false,
  // Modules, so that what the first paint does not need loads later, through
  // import(), from the same origin as the page.
  format: 'esm',
  splitting: true,
  chunkNames: 'chunks/[name]-[hash]',
  target: ['safari16'],
  charset: 'utf8',
  legalComments: 'none',
  logLevel: 'warning',
  // KaTeX's style sheet is copied whole below; the page's own CSS may still
  // import it, in which case its fonts stay external files.
  loader: { '.woff2': 'file', '.woff': 'file', '.ttf': 'file' },
  external: ['*.woff2', '*.woff', '*.ttf'],
}).catch(() => {
  console.error(hint);
  process.exit(1);
});

// The chunks main.js imports are fetched beside it, not one round trip
// through the page's scheme after it has been read.
const main = Object.entries(built.metafile.outputs).find(([file]) => resolve(here, file) === join(out, 'main.js'))?.[1];
const preload = (main?.imports ?? [])
  .filter((i) => i.kind === 'import-statement')
  .map((i) => `<link rel="modulepreload" href="${relative(out, resolve(here, i.path))}">\n`)
  .join('');
const index = readFileSync(join(src, 'index.html'), 'utf8');
const script = '<script type="module" src="main.js"></script>';
if (!index.includes(script)) {
  console.error(`page build failed: index.html does not load ${script}`);
  process.exit(1);
}
writeFileSync(join(out, 'index.html'), index.replace(script, preload + script));
cpSync(join(src, 'print.html'), join(out, 'print.html'));
// Static files of the page (pictures, icons), copied as they are.
if (existsSync(join(src, 'static')))
  cpSync(join(src, 'static'), out, { recursive: true });

const require = createRequire(import.meta.url);
const katexDist = join(dirname(require.resolve('katex/package.json')), 'dist');
mkdirSync(join(out, 'katex', 'fonts'), { recursive: true });
cpSync(join(katexDist, 'katex.min.css'), join(out, 'katex', 'katex.min.css'));
for (const font of readdirSync(join(katexDist, 'fonts')))
  cpSync(join(katexDist, 'fonts', font), join(out, 'katex', 'fonts', font));
