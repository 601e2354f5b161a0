// Goods received screen: list, editor and the pricing table.
defineView('goods', 'Goods received', placeholder('Goods received'));
