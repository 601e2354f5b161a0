'use strict';
// The icon drawings used by the page.
const ICONS = {};
