// What the page's modules share: elements by id, the texts in the chosen
// language, and passing notices.
import { texts, pickLanguage, fill } from './texts.js';

export const $ = (id) => document.getElementById(id);

export const language = {
  current: pickLanguage(localStorage.getItem('velmora.language'), navigator.languages),
  toggle() {
    this.current = this.current === 'ko' ? 'en' : 'ko';
    localStorage.setItem('velmora.language', this.current);
  },
};

export function t(key, values) {
  return fill(texts[language.current][key] ?? key, values);
}

export function toast(text, ms = 4000) {
  const el = document.createElement('div');
  el.className = 'toast';
  el.textContent = text;
  $('toasts').append(el);
  setTimeout(() => el.remove(), ms);
}
