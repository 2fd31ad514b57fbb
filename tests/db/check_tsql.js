// Parses each statement of the file (separated by NUL characters) as T-SQL; prints every
// statement that does not parse and exits non-zero when there is one.
const fs = require('fs');
const { Parser } = require('node-sql-parser');

const parser = new Parser();
const statements = fs.readFileSync(process.argv[2], 'latin1').split('\0').filter((s) => s.length);
let failed = 0;
for (const statement of statements) {
  try {
    parser.astify(statement, { database: 'transactsql' });
  } catch (error) {
    failed += 1;
    console.log(`not T-SQL: ${statement}\n  ${error.message.split('\n')[0]}`);
  }
}
console.log(`${statements.length - failed} of ${statements.length} statements parsed`);
process.exit(failed ? 1 : 0);
