// Settings screen.
defineView('settings', 'Settings', placeholder('Settings'));
