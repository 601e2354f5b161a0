// Database screen: table browser, row editor, SQL console, fresh start.
defineView('db', 'Database', placeholder('Database'));
