-- Neovim's own LSP client against `quorvel-view lsp`, run headless by .ci/editor: it opens
-- PAYMAIN.CBL of the examples and checks the definition at CALL 'PAYDATE', the callers of
-- PAYDATE and the callees of PAYMAIN. Any wrong answer ends Neovim with a non-zero status.
local view = os.getenv('QUORVEL_VIEW')
local root = os.getenv('QUORVEL_EXAMPLES')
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

local function check()
  if not view or not root then fail('QUORVEL_VIEW and QUORVEL_EXAMPLES must be set') end
  local main = root .. '/PAYMAIN.CBL'
  vim.cmd('edit ' .. vim.fn.fnameescape(main))
  local buf = vim.api.nvim_get_current_buf()
  local id = vim.lsp.start_client({
    name = 'quorvel-view',
    cmd = { view, 'lsp' },
    root_dir = root,
    workspace_folders = { { uri = vim.uri_from_fname(root), name = 'examples' } },
  })
  if not id then fail('the server did not start') end
  vim.lsp.buf_attach_client(buf, id)
  local client = vim.lsp.get_client_by_id(id)
  if not vim.wait(timeout, function() return client.initialized end, 20) then
    fail('the server did not initialize')
  end

  local function ask(method, params)
    local answer, err = client.request_sync(method, params, timeout, buf)
    if not answer then fail(method .. ': no answer: ' .. tostring(err)) end
    if answer.err then fail(method .. ': ' .. vim.inspect(answer.err)) end
    return answer.result
  end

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

  local id_line, id_col = find(main, 'PROGRAM-ID. PAYMAIN')
  vim.api.nvim_win_set_cursor(0, { id_line + 1, id_col + 12 })
  local paymain = ask('textDocument/prepareCallHierarchy', vim.lsp.util.make_position_params())
  if type(paymain) ~= 'table' or #paymain ~= 1 or paymain[1].name ~= 'PAYMAIN' then
    fail('prepareCallHierarchy: PAYMAIN expected, got ' .. vim.inspect(paymain))
  end
  local callees = {}
  local dynamic = false
  for _, call in ipairs(ask('callHierarchy/outgoingCalls', { item = paymain[1] })) do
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

  client.stop()
  vim.wait(timeout, function() return client.is_stopped() end, 20)
end

local ok, problem = pcall(check)
if not ok then fail(tostring(problem)) end
vim.cmd('qall!')
