// Placeholder page: shows one typeset formula and tells the program it runs.
import './main.css';
import { renderFormula } from './math.js';
import { post } from './bridge.js';

function start() {
  renderFormula(document.getElementById('math'), 'e^{i\\pi} + 1 = 0');
  post({ cmd: 'log', msg: 'page loaded' });
}

if (document.readyState === 'loading')
  document.addEventListener('DOMContentLoaded', start, { once: true });
else
  start();
