// Goods write-off screen: list and editor.
defineView('writeoff', 'Goods write-off', placeholder('Goods write-off'));
