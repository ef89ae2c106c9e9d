-- Neovim's own LSP client against `quorvel-view lsp`, run headless by .ci/editor. It sets
-- Neovim up with the README's Neovim block, read from the README itself, so that the setup a
-- user copies is the one tried; then, on a copy of examples/, it checks the definition at
-- CALL 'PAYDATE', the callers of PAYDATE and the callees of PAYMAIN, and on a copy of a small
-- CICS system the transaction that starts a program at its CSD line, and the references and
-- hover of a COPY member. Any wrong answer ends Neovim with a non-zero status.
local readme = os.getenv('QUORVEL_README')
local root = os.getenv('QUORVEL_EXAMPLES')
local cics = os.getenv('QUORVEL_CICS')
local timeout = 20000

local function say(text)
  io.stdout:write('editor: ' .. text .. '\n')
end

local function fail(text)
  io.stderr:write('editor: FAILED: ' .. text .. '\n')
  vim.cmd('cquit 1')
end

-- The 0-based line of `file` that holds `text`, and the byte column where `text` starts.
local function find(file, text)
  local lines = vim.fn.readfile(file)
  for i, line in ipairs(lines) do
    local at = line:find(text, 1, true)
    if at then return i - 1, at - 1 end
  end
  fail('no "' .. text .. '" in ' .. file)
end

local function ends_with(text, suffix)
  return text:sub(-#suffix) == suffix
end

-- The README's Neovim block: the first Lua block after "**Neovim**".
local function setup()
  local text = table.concat(vim.fn.readfile(readme), '\n')
  local from = text:find('**Neovim**', 1, true)
  local open = from and text:find('```lua\n', from, true)
  local close = open and text:find('\n```', open + 7, true)
  if not close then fail('no Lua block after **Neovim** in ' .. readme) end
  local chunk, problem = (loadstring or load)(text:sub(open + 7, close), 'the README\'s Neovim block')
  if not chunk then fail(problem) end
  chunk()
end

-- Opens `file` and waits until the README's setup has attached a client to it.
local function open_with_client(file, wanted_root)
  vim.cmd('edit ' .. vim.fn.fnameescape(file))
  local buf = vim.api.nvim_get_current_buf()
  if vim.bo[buf].filetype ~= 'cobol' then
    fail(file .. ': file type "' .. vim.bo[buf].filetype .. '", cobol expected')
  end
  local client
  local attached = vim.wait(timeout, function()
    local clients = vim.lsp.get_clients and vim.lsp.get_clients({ bufnr = buf })
      or vim.lsp.buf_get_clients(buf)
    for _, each in pairs(clients) do
      if each.name == 'quorvel-view' and each.initialized then client = each end
    end
    return client ~= nil
  end, 20)
  if not attached then fail(file .. ': no initialized quorvel-view client attached') end
  if client.config.root_dir ~= wanted_root then
    fail(file .. ': workspace ' .. tostring(client.config.root_dir) .. ', ' .. wanted_root
      .. ' expected')
  end
  return buf, client
end

local function asker(client, buf)
  return function(method, params)
    local answer, err = client.request_sync(method, params, timeout, buf)
    if not answer then fail(method .. ': no answer: ' .. tostring(err)) end
    if answer.err then fail(method .. ': ' .. vim.inspect(answer.err)) end
    return answer.result
  end
end

-- The call hierarchy item prepared with the cursor on the name after PROGRAM-ID in `file`.
local function program_item(ask, file, name)
  local line, col = find(file, 'PROGRAM-ID. ' .. name)
  vim.api.nvim_win_set_cursor(0, { line + 1, col + 12 })
  local items = ask('textDocument/prepareCallHierarchy', vim.lsp.util.make_position_params())
  if type(items) ~= 'table' or #items ~= 1 or items[1].name ~= name then
    fail('prepareCallHierarchy: ' .. name .. ' expected, got ' .. vim.inspect(items))
  end
  return items[1]
end

local function examples()
  local main = root .. '/PAYMAIN.CBL'
  local buf, client = open_with_client(main, root)
  local ask = asker(client, buf)
  say('the README\'s setup gives PAYMAIN.CBL file type cobol and a client in ' .. root)

  -- The cursor on the literal of CALL 'PAYDATE', as a user puts it there.
  local call_line, call_col = find(main, "CALL 'PAYDATE'")
  vim.api.nvim_win_set_cursor(0, { call_line + 1, call_col + 7 })
  local at_call = vim.lsp.util.make_position_params()
  local paydate_line = find(root .. '/PAYDATE.CBL', 'PROGRAM-ID. PAYDATE')

  local definition = ask('textDocument/definition', at_call)
  if type(definition) ~= 'table' or #definition ~= 1 then
    fail('definition: one location expected, got ' .. vim.inspect(definition))
  end
  local target = definition[1]
  if not ends_with(vim.uri_to_fname(target.uri), '/PAYDATE.CBL')
      or target.range.start.line ~= paydate_line then
    fail('definition: PAYDATE.CBL line ' .. paydate_line .. ' expected, got ' .. vim.inspect(target))
  end
  say('definition at CALL \'PAYDATE\': PAYDATE.CBL line ' .. (paydate_line + 1))

  local items = ask('textDocument/prepareCallHierarchy', at_call)
  if type(items) ~= 'table' or #items ~= 1 or items[1].name ~= 'PAYDATE' then
    fail('prepareCallHierarchy: PAYDATE expected, got ' .. vim.inspect(items))
  end
  local callers = {}
  for _, call in ipairs(ask('callHierarchy/incomingCalls', { item = items[1] })) do
    table.insert(callers, call.from.name)
    if call.from.name == 'PAYMAIN' then
      local range = call.fromRanges[1]
      if not range or range.start.line ~= call_line or range.start.character ~= call_col then
        fail('incomingCalls: PAYMAIN calls at ' .. call_line .. ':' .. call_col .. ', got '
          .. vim.inspect(call.fromRanges))
      end
    end
  end
  table.sort(callers)
  local wanted = { 'PAYBANK', 'PAYEMPL', 'PAYMAIN', 'PAYRPT', 'PAYYTD' }
  if not vim.deep_equal(callers, wanted) then
    fail('incomingCalls of PAYDATE: ' .. table.concat(wanted, ' ') .. ' expected, got '
      .. table.concat(callers, ' '))
  end
  say('callers of PAYDATE: ' .. table.concat(callers, ' '))

  local paymain = program_item(ask, main, 'PAYMAIN')
  local callees = {}
  local dynamic = false
  for _, call in ipairs(ask('callHierarchy/outgoingCalls', { item = paymain })) do
    table.insert(callees, call.to.name)
    if call.to.name == 'PAYCALC' and (call.to.detail or ''):find('dynamic', 1, true) then
      dynamic = true
    end
  end
  if not dynamic then
    fail('outgoingCalls of PAYMAIN: PAYCALC as a dynamic call expected, got '
      .. vim.inspect(callees))
  end
  say('callees of PAYMAIN: ' .. table.concat(callees, ' ') .. ' (PAYCALC dynamic)')

  -- The client's own handler jumps to the definition.
  vim.api.nvim_win_set_cursor(0, { call_line + 1, call_col + 7 })
  vim.lsp.buf.definition()
  local jumped = vim.wait(timeout, function()
    return ends_with(vim.api.nvim_buf_get_name(0), '/PAYDATE.CBL')
  end, 20)
  if not jumped or vim.api.nvim_win_get_cursor(0)[1] ~= paydate_line + 1 then
    fail('the jump to the definition did not land on PAYDATE.CBL line ' .. (paydate_line + 1))
  end
  say('the jump to the definition lands on PAYDATE.CBL line ' .. (paydate_line + 1))
end

local function cics_system()
  local report = cics .. '/cbl/RPT00C.cbl'
  local buf, client = open_with_client(report, cics)
  local ask = asker(client, buf)

  -- Transaction RP00 starts RPT00C: its item is at the PROGRAM() of SYS.csd, line 2.
  local csd_line, csd_col = find(cics .. '/csd/SYS.csd', 'PROGRAM(RPT00C)')
  local transaction
  local rpt = program_item(ask, report, 'RPT00C')
  for _, call in ipairs(ask('callHierarchy/incomingCalls', { item = rpt })) do
    if call.from.name == 'RP00' then transaction = call.from end
  end
  if not transaction or not ends_with(vim.uri_to_fname(transaction.uri), '/csd/SYS.csd')
      or transaction.range.start.line ~= csd_line
      or transaction.range.start.character ~= csd_col + 8
      or not (transaction.detail or ''):find('transaction', 1, true) then
    fail('incomingCalls of RPT00C: transaction RP00 at SYS.csd line ' .. (csd_line + 1)
      .. ' expected, got ' .. vim.inspect(transaction))
  end
  say('callers of RPT00C: transaction RP00 (' .. transaction.detail .. ')')

  -- COPY COMAREA: its sites in the workspace, its users counted.
  local copy_line, copy_col = find(report, 'COPY COMAREA')
  vim.api.nvim_win_set_cursor(0, { copy_line + 1, copy_col + 6 })
  local at_copy = vim.lsp.util.make_position_params()
  at_copy.context = { includeDeclaration = false }
  local sites = {}
  for _, location in ipairs(ask('textDocument/references', at_copy) or {}) do
    table.insert(sites, vim.fn.fnamemodify(vim.uri_to_fname(location.uri), ':t') .. ':'
      .. (location.range.start.line + 1))
  end
  table.sort(sites)
  local nested = find(cics .. '/cpy/SCREEN.cpy', 'COPY COMAREA')
  local wanted = { 'RPT00C.cbl:' .. (copy_line + 1), 'SCREEN.cpy:' .. (nested + 1) }
  if not vim.deep_equal(sites, wanted) then
    fail('references of COMAREA: ' .. table.concat(wanted, ' ') .. ' expected, got '
      .. table.concat(sites, ' '))
  end
  say('references of COPY COMAREA: ' .. table.concat(sites, ' '))
  local hover = ask('textDocument/hover', at_copy)
  local text = hover and hover.contents and hover.contents.value or ''
  if not text:find('Included by 1 program directly, 3 programs in all', 1, true) then
    fail('hover on COPY COMAREA: its counts expected, got ' .. vim.inspect(hover))
  end
  say('hover on COPY COMAREA: ' .. text:match('Included by [^\n]*'))
end

local function check()
  if not readme or not root or not cics then
    fail('QUORVEL_README, QUORVEL_EXAMPLES and QUORVEL_CICS must be set')
  end
  setup()
  examples()
  cics_system()
  local all = vim.lsp.get_clients or vim.lsp.get_active_clients
  for _, client in pairs(all()) do client.stop() end
  vim.wait(timeout, function() return #all() == 0 end, 20)
end

local ok, problem = pcall(check)
if not ok then fail(tostring(problem)) end
vim.cmd('qall!')
