// Window chrome: the title bar's buttons and the browser behaviours a desktop window suppresses.
(() => {
  'use strict';
})();
