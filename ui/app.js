'use strict';
// The application's page script; the screens arrive here.
