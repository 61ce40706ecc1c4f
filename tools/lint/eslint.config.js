// The page scripts (the bridge's, and the demo application's) under ESLint's
// recommended rules. They run in a browser, as classic scripts.
import js from '@eslint/js';
import globals from 'globals';

export default [
  js.configs.recommended,
  {
    files: ['src/shell/bridge/scripts/*.js', 'demo/*.js'],
    languageOptions: {
      ecmaVersion: 'latest',
      sourceType: 'script',
      globals: globals.browser,
    },
  },
  {
    // Placeholders the native side replaces with literals when it renders
    // the bridge's scripts (src/shell/bridge/page_scripts.hpp).
    files: ['src/shell/bridge/scripts/*.js'],
    languageOptions: {
      globals: {
        __TEMPLATE_INVOKE_KEY__: 'readonly',
        __TEMPLATE_WINDOW_LABEL__: 'readonly',
        __TEMPLATE_WEBVIEW_LABEL__: 'readonly',
      },
    },
  },
];
