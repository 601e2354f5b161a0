// Reports screen: daily, period and stock reports.
defineView('reports', 'Reports', placeholder('Reports'));
