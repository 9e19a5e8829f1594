  create	table
 orders2   like  ORDERS ;  