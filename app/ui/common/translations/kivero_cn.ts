<?xml version="1.0" encoding="utf-8"?>
<!DOCTYPE TS>
<TS version="2.1" language="zh_CN" sourcelanguage="en">
<context>
    <name>Kivero</name>
    <message>
        <source>Language</source>
        <translation>语言 (Language)</translation>
    </message>
    <message>
        <source>Follow the system</source>
        <translation>跟随系统</translation>
    </message>
    <message>
        <source>Kivero database</source>
        <translation>Kivero 数据库</translation>
    </message>
    <message>
        <source>CSV file</source>
        <translation>CSV 文件</translation>
    </message>
    <message>
        <source>All files</source>
        <translation>所有文件</translation>
    </message>
    <message>
        <source>It could not find the help content.</source>
        <translation>找不到帮助内容。</translation>
    </message>
    <message>
        <source>It could not find the resource!</source>
        <translation>找不到所需的资源！</translation>
    </message>
    <message>
        <source>Ok</source>
        <translation>确定</translation>
    </message>
    <message>
        <source>Input password</source>
        <translation>输入密码</translation>
    </message>
    <message>
        <source>Favorite</source>
        <translation>收藏</translation>
    </message>
    <message>
        <source>Delete</source>
        <translation>删除</translation>
    </message>
    <message>
        <source>All</source>
        <translation>全部</translation>
    </message>
    <message>
        <source>Visited</source>
        <translation>最近</translation>
    </message>
    <message>
        <source>Notes</source>
        <translation>笔记</translation>
    </message>
    <message>
        <source>Links</source>
        <translation>链接</translation>
    </message>
    <message>
        <source>Favorites</source>
        <translation>收藏夹</translation>
    </message>
    <message>
        <source>Tags</source>
        <translation>标签</translation>
    </message>
    <message>
        <source>6</source>
        <translation>6</translation>
    </message>
    <message>
        <source>No tag items</source>
        <translation>暂无标签</translation>
    </message>
    <message>
        <source>Items without tag</source>
        <translation>无标签</translation>
    </message>
    <message>
        <source>MultiSelect</source>
        <translation>多选</translation>
    </message>
    <message>
        <source>Find</source>
        <translation>查找</translation>
    </message>
    <message>
        <source>/</source>
        <translation>/</translation>
    </message>
    <message>
        <source>Edit</source>
        <translation>编辑</translation>
    </message>
    <message>
        <source>Back</source>
        <translation>返回</translation>
    </message>
    <message>
        <source>Black</source>
        <translation>黑色</translation>
    </message>
    <message>
        <source>Blue</source>
        <translation>蓝色</translation>
    </message>
    <message>
        <source>Gray</source>
        <translation>灰色</translation>
    </message>
    <message>
        <source>Green</source>
        <translation>绿色</translation>
    </message>
    <message>
        <source>Pink</source>
        <translation>粉色</translation>
    </message>
    <message>
        <source>White</source>
        <translation>白色</translation>
    </message>
    <message>
        <source>Yellow</source>
        <translation>黄色</translation>
    </message>
    <message>
        <source>Color</source>
        <translation>颜色</translation>
    </message>
    <message>
        <source>14</source>
        <translation>14</translation>
    </message>
    <message>
        <source>18</source>
        <translation>18</translation>
    </message>
    <message>
        <source>22</source>
        <translation>22</translation>
    </message>
    <message>
        <source>26</source>
        <translation>26</translation>
    </message>
    <message>
        <source>30</source>
        <translation>30</translation>
    </message>
    <message>
        <source>36</source>
        <translation>36</translation>
    </message>
    <message>
        <source>48</source>
        <translation>48</translation>
    </message>
    <message>
        <source>72</source>
        <translation>72</translation>
    </message>
    <message>
        <source>Font</source>
        <translation>字体</translation>
    </message>
    <message>
        <source>Startup</source>
        <translation>启动</translation>
    </message>
    <message>
        <source>Lock database</source>
        <translation>锁定</translation>
    </message>
    <message>
        <source>Settings</source>
        <translation>设置</translation>
    </message>
    <message>
        <source>Markdown syntax</source>
        <translation>Markdown 语法</translation>
    </message>
    <message>
        <source>Help</source>
        <translation>帮助</translation>
    </message>
    <message>
        <source>Check for latest version</source>
        <translation>检查最新版本</translation>
    </message>
    <message>
        <source>Keep ideas in Kivero!</source>
        <translation>在 Kivero 中留住每个想法！</translation>
    </message>
    <message>
        <source>Login with account</source>
        <translation>账号登录</translation>
    </message>
    <message>
        <source>Login</source>
        <translation>登录</translation>
    </message>
    <message>
        <source>Login with Wechat</source>
        <translation>微信登录</translation>
    </message>
    <message>
        <source>Sync</source>
        <translation>同步</translation>
    </message>
    <message>
        <source>Notebook selecting</source>
        <translation>选择笔记本</translation>
    </message>
    <message>
        <source>Password</source>
        <translation>密码</translation>
    </message>
    <message>
        <source>Import from CSV</source>
        <translation>从 CSV 导入</translation>
    </message>
    <message>
        <source>Export to CSV</source>
        <translation>导出为 CSV</translation>
    </message>
    <message>
        <source>Database Option</source>
        <translation>数据库选项</translation>
    </message>
    <message>
        <source>Modify password</source>
        <translation>修改密码</translation>
    </message>
    <message>
        <source>Create password</source>
        <translation>创建密码</translation>
    </message>
    <message>
        <source>Source</source>
        <translation>来源</translation>
    </message>
    <message>
        <source>Option</source>
        <translation>选项</translation>
    </message>
    <message>
        <source>Create database</source>
        <translation>新建数据库</translation>
    </message>
    <message>
        <source>Open database</source>
        <translation>打开数据库</translation>
    </message>
    <message>
        <source>Database option</source>
        <translation>数据库选项</translation>
    </message>
    <message>
        <source>Multiple select</source>
        <translation>多选</translation>
    </message>
    <message>
        <source>Synchronize</source>
        <translation>同步</translation>
    </message>
    <message>
        <source>New password</source>
        <translation>新密码</translation>
    </message>
    <message>
        <source>Confirm password</source>
        <translation>确认密码</translation>
    </message>
    <message>
        <source>Old password</source>
        <translation>旧密码</translation>
    </message>
    <message>
        <source>Kivero</source>
        <translation>Kivero 笔记</translation>
    </message>
    <message>
        <source>Password Tip : </source>
        <translation>密码提示：</translation>
    </message>
    <message>
        <source>Go to </source>
        <translation>前往 </translation>
    </message>
    <message>
        <source>Unfavorite</source>
        <translation>取消收藏</translation>
    </message>
    <message>
        <source>Select</source>
        <translation>选择</translation>
    </message>
    <message>
        <source>Startup with OS</source>
        <translation>随系统启动</translation>
    </message>
    <message>
        <source>Save</source>
        <translation>保存</translation>
    </message>
    <message>
        <source>System settings</source>
        <translation>系统设置</translation>
    </message>
    <message>
        <source>New tag</source>
        <translation>新标签</translation>
    </message>
    <message>
        <source>Remove tag %1</source>
        <translation>移除标签 %1</translation>
    </message>
    <message>
        <source>Link</source>
        <translation>链接</translation>
    </message>
    <message>
        <source>Open link</source>
        <translation>打开链接</translation>
    </message>
    <message>
        <source>Hide</source>
        <translation>隐藏</translation>
    </message>
    <message>
        <source>Mintues to lock,if no actions of mouse or keyboard.</source>
        <translation>无鼠标或键盘操作时，自动锁定前等待的分钟数。</translation>
    </message>
    <message>
        <source>History</source>
        <translation>历史</translation>
    </message>
    <message>
        <source>Previous</source>
        <translation>上一个</translation>
    </message>
    <message>
        <source>Next</source>
        <translation>下一个</translation>
    </message>
    <message>
        <source>Lock</source>
        <translation>锁定</translation>
    </message>
    <message>
        <source>Exit</source>
        <translation>退出</translation>
    </message>
    <message>
        <source>Remote notebook</source>
        <translation>远程笔记本</translation>
    </message>
    <message>
        <source>Account nickname</source>
        <translation>账号昵称</translation>
    </message>
    <message>
        <source>Logout</source>
        <translation>退出登录</translation>
    </message>
    <message>
        <source>Last synced</source>
        <translation>上次同步</translation>
    </message>
    <message>
        <source>Successfully!</source>
        <translation>操作成功！</translation>
    </message>
    <message>
        <source>Invalid path!</source>
        <translation>路径无效！</translation>
    </message>
    <message>
        <source>Incorrect password!</source>
        <translation>密码错误！</translation>
    </message>
    <message>
        <source>Input invalid!</source>
        <translation>输入无效！</translation>
    </message>
    <message>
        <source>Db version is unavailable!</source>
        <translation>数据库版本不可用！</translation>
    </message>
    <message>
        <source>File existed!</source>
        <translation>文件已存在！</translation>
    </message>
    <message>
        <source>Unknown error!</source>
        <translation>未知错误！</translation>
    </message>
    <message>
        <source>Are you sure to delete the items?</source>
        <translation>确定要删除这些条目吗？</translation>
    </message>
    <message>
        <source>Remove the tag item would not delete the record ,are you sure to remove the tag item?</source>
        <translation>移除标签不会删除记录，确定要移除该标签吗？</translation>
    </message>
    <message>
        <source>Name</source>
        <translation>名称</translation>
    </message>
    <message>
        <source>Set notebook title</source>
        <translation>设置笔记本标题</translation>
    </message>
    <message>
        <source>This database has been synced to another notebook!</source>
        <translation>此数据库已同步到另一个笔记本！</translation>
    </message>
    <message>
        <source>No backup historys!</source>
        <translation>该条目目前没有备份。</translation>
    </message>
    <message>
        <source>Undo</source>
        <translation>撤销</translation>
    </message>
    <message>
        <source>Cut</source>
        <translation>剪切</translation>
    </message>
    <message>
        <source>Copy</source>
        <translation>复制</translation>
    </message>
    <message>
        <source>Paste</source>
        <translation>粘贴</translation>
    </message>
    <message>
        <source>Select all</source>
        <translation>全选</translation>
    </message>
    <message>
        <source>Account</source>
        <translation>账号</translation>
    </message>
    <message>
        <source>Database Version</source>
        <translation>数据库版本</translation>
    </message>
    <message>
        <source>Simplicity is beauty.</source>
        <translation>简约即是美。</translation>
    </message>
    <message>
        <source>Read and write with markdown.</source>
        <translation>用 Markdown 阅读和写作。</translation>
    </message>
    <message>
        <source>The database has been locked!</source>
        <translation>该数据库已经打开！</translation>
    </message>
    <message>
        <source>Import items</source>
        <translation>导入条目</translation>
    </message>
    <message>
        <source>Export items</source>
        <translation>导出条目</translation>
    </message>
    <message>
        <source>Server error!</source>
        <translation>服务器错误！</translation>
    </message>
    <message>
        <source>Click + button to create a notebook</source>
        <translation>点击 + 按钮创建笔记本</translation>
    </message>
    <message>
        <source>Version</source>
        <translation>版本</translation>
    </message>
    <message>
        <source>Home</source>
        <translation>主页</translation>
    </message>
    <message>
        <source>Comment</source>
        <translation>留言</translation>
    </message>
    <message>
        <source>Error</source>
        <translation>错误</translation>
    </message>
    <message>
        <source>Redo</source>
        <translation>重做</translation>
    </message>
    <message>
        <source>Leave a message to Kivero</source>
        <translation>给 Kivero 留言</translation>
    </message>
    <message>
        <source>Comment History</source>
        <translation>留言记录</translation>
    </message>
    <message>
        <source>Remote notebook ID</source>
        <translation>远程笔记本 ID</translation>
    </message>
    <message>
        <source>Input can not be empty</source>
        <translation>输入不能为空</translation>
    </message>
    <message>
        <source>Register</source>
        <translation>注册</translation>
    </message>
    <message>
        <source>Forget password</source>
        <translation>忘记密码</translation>
    </message>
    <message>
        <source>Refresh</source>
        <translation>刷新</translation>
    </message>
    <message>
        <source>QueryPrevious</source>
        <translation>当前笔记本之前已同步到云端。您可以继续同步到上次的笔记本，也可以重新选择。点击“是”继续（推荐），点击“否”重新选择。</translation>
    </message>
    <message>
        <source>Send</source>
        <translation>发送</translation>
    </message>
    <message>
        <source>Input the captcha</source>
        <translation>输入验证码</translation>
    </message>
    <message>
        <source>(case insensitive)</source>
        <translation>（不区分大小写）</translation>
    </message>
    <message>
        <source>Invalid account length!(6-120)</source>
        <translation>账号长度无效！（6-120）</translation>
    </message>
    <message>
        <source>Invalid password length!(6-60)</source>
        <translation>密码长度无效！（6-60）</translation>
    </message>
    <message>
        <source>Conflicted item</source>
        <translation>冲突条目</translation>
    </message>
    <message>
        <source>AcceptToken</source>
        <translation>数据库当前已用另一个账号登录。继续将清除之前的所有登录信息。是否继续？</translation>
    </message>
    <message>
        <source>AcceptNotebook</source>
        <translation>数据之前已同步到另一个远程数据库。继续将清除之前的所有同步信息。确定要继续吗？</translation>
    </message>
    <message>
        <source>Cancel</source>
        <translation>取消</translation>
    </message>
    <message>
        <source>Skip</source>
        <translation>跳过</translation>
    </message>
    <message>
        <source>Create cloud notebook</source>
        <translation>新建云端笔记本</translation>
    </message>
    <message>
        <source>Set database name</source>
        <translation>设置数据库名称</translation>
    </message>
    <message>
        <source>Same password</source>
        <translation>新密码应与旧密码不同。</translation>
    </message>
    <message>
        <source>Archive</source>
        <translation>存档</translation>
    </message>
    <message>
        <source>Details</source>
        <translation>详情</translation>
    </message>
    <message>
        <source>RewritePormpt</source>
        <translation>此操作将用 %s 的存档覆盖当前数据，且更改无法撤销。确定要继续吗？</translation>
    </message>
    <message>
        <source>Restore archive</source>
        <translation>恢复存档</translation>
    </message>
    <message>
        <source>LockedRecord</source>
        <translation>数据已加密，请先恢复再查看。</translation>
    </message>
    <message>
        <source>NoItems</source>
        <translation>未选择任何条目。</translation>
    </message>
    <message>
        <source>Add note</source>
        <translation>添加笔记</translation>
    </message>
    <message>
        <source>Failed to open database</source>
        <translation>打开数据库失败</translation>
    </message>
    <message>
        <source>Edit note</source>
        <translation>编辑笔记</translation>
    </message>
    <message>
        <source>View note</source>
        <translation>查看笔记</translation>
    </message>
    <message>
        <source>InstallWechat</source>
        <translation>请安装微信！</translation>
    </message>
    <message>
        <source>Decline</source>
        <translation>拒绝</translation>
    </message>
    <message>
        <source>Agree</source>
        <translation>同意</translation>
    </message>
    <message>
        <source>Delete file</source>
        <translation>移除所选数据库文件？</translation>
    </message>
    <message>
        <source>Delete item</source>
        <translation>移除所选项目？（文件仍会保留在磁盘上。）</translation>
    </message>
    <message>
        <source>DetailTitle</source>
        <translation>编辑笔记</translation>
    </message>
    <message>
        <source>Local db error</source>
        <translation>本地数据库错误！</translation>
    </message>
    <message>
        <source>NetWork error</source>
        <translation>网络错误！</translation>
    </message>
    <message>
        <source>The disk is full!</source>
        <translation>磁盘已满！</translation>
    </message>
    <message>
        <source>Lock now</source>
        <translation>立即锁定</translation>
    </message>
    <message>
        <source>Unsaved record</source>
        <translation>笔记未能保存（见上方提示）。仍要关闭 Kivero 并放弃未保存的修改吗？</translation>
    </message>
    <message>
        <source>Display password</source>
        <translation>显示密码</translation>
    </message>
    <message>
        <source>Copy login</source>
        <translation>复制账号</translation>
    </message>
    <message>
        <source>Copy password</source>
        <translation>复制密码</translation>
    </message>
    <message>
        <source>Password tip</source>
        <translation>密码提示</translation>
    </message>
    <message>
        <source>This record was changed by another program since it was opened.</source>
        <translation>此笔记在打开后已被另一个程序修改。</translation>
    </message>
    <message>
        <source>Reload</source>
        <translation>重新载入</translation>
    </message>
    <message>
        <source>Save as copy</source>
        <translation>另存为副本</translation>
    </message>
    <message>
        <source>Titles, links and tags are not secret</source>
        <translation>标题、链接和标签不保密</translation>
    </message>
    <message>
        <source>Sent %1, received %2</source>
        <translation>已发送 %1 条，已接收 %2 条</translation>
    </message>
    <message>
        <source>1 record was changed on another device too; both versions are kept</source>
        <translation>1 条记录也在另一台设备上被修改；两个版本都已保留</translation>
    </message>
    <message>
        <source>%1 records were changed on another device too; both versions are kept</source>
        <translation>%1 条记录也在另一台设备上被修改；两个版本都已保留</translation>
    </message>
    <message>
        <source>Generate password</source>
        <translation>生成密码</translation>
    </message>
    <message>
        <source>Passphrase</source>
        <translation>口令短语</translation>
    </message>
    <message>
        <source>Length</source>
        <translation>长度</translation>
    </message>
    <message>
        <source>Lower case (a-z)</source>
        <translation>小写字母 (a-z)</translation>
    </message>
    <message>
        <source>Upper case (A-Z)</source>
        <translation>大写字母 (A-Z)</translation>
    </message>
    <message>
        <source>Digits (0-9)</source>
        <translation>数字 (0-9)</translation>
    </message>
    <message>
        <source>Symbols (!#%...)</source>
        <translation>符号 (!#%...)</translation>
    </message>
    <message>
        <source>Leave out look-alikes (0 O 1 l I |)</source>
        <translation>不用易混淆的字符 (0 O 1 l I |)</translation>
    </message>
    <message>
        <source>Words</source>
        <translation>单词数</translation>
    </message>
    <message>
        <source>Separator</source>
        <translation>分隔符</translation>
    </message>
    <message>
        <source>Capitalise words</source>
        <translation>单词首字母大写</translation>
    </message>
    <message>
        <source>Regenerate</source>
        <translation>重新生成</translation>
    </message>
    <message>
        <source>Use</source>
        <translation>使用</translation>
    </message>
    <message>
        <source>Choose at least one character class</source>
        <translation>请至少选择一类字符</translation>
    </message>
    <message>
        <source>Entropy: %1 bits (%2)</source>
        <translation>熵：%1 位（%2）</translation>
    </message>
    <message>
        <source>weak</source>
        <translation>弱</translation>
    </message>
    <message>
        <source>fair</source>
        <translation>一般</translation>
    </message>
    <message>
        <source>strong</source>
        <translation>强</translation>
    </message>
    <message>
        <source>very strong</source>
        <translation>很强</translation>
    </message>
    <message>
        <source>One-time code</source>
        <translation>一次性验证码</translation>
    </message>
    <message>
        <source>Copy code</source>
        <translation>复制验证码</translation>
    </message>
    <message>
        <source>%1 s left</source>
        <translation>还剩 %1 秒</translation>
    </message>
    <message>
        <source>The one-time address has no secret</source>
        <translation>一次性验证码地址缺少密钥</translation>
    </message>
    <message>
        <source>The one-time secret is not valid base32</source>
        <translation>一次性验证码密钥不是有效的 base32</translation>
    </message>
    <message>
        <source>The one-time address names an unknown algorithm</source>
        <translation>一次性验证码地址的算法未知</translation>
    </message>
    <message>
        <source>The one-time address asks for other than 6 to 8 digits</source>
        <translation>一次性验证码的位数必须是 6 到 8 位</translation>
    </message>
    <message>
        <source>The one-time address has an unusable period</source>
        <translation>一次性验证码的时间间隔无效</translation>
    </message>
    <message>
        <source>Only time-based one-time codes are supported</source>
        <translation>只支持基于时间的一次性验证码</translation>
    </message>
    <message>
        <source>The one-time address cannot be used</source>
        <translation>无法使用该一次性验证码地址</translation>
    </message>
    <message>
        <source>KeePassXC CSV</source>
        <translation>KeePassXC CSV 文件</translation>
    </message>
    <message>
        <source>Bitwarden CSV</source>
        <translation>Bitwarden CSV 文件</translation>
    </message>
    <message>
        <source>Bitwarden JSON</source>
        <translation>Bitwarden JSON 文件</translation>
    </message>
    <message>
        <source>Chrome / Chromium CSV</source>
        <translation>Chrome / Chromium CSV 文件</translation>
    </message>
    <message>
        <source>Firefox CSV</source>
        <translation>Firefox CSV 文件</translation>
    </message>
    <message>
        <source>1Password CSV</source>
        <translation>1Password CSV 文件</translation>
    </message>
    <message>
        <source>SearchTitles</source>
        <translation>标题</translation>
    </message>
    <message>
        <source>SearchEverything</source>
        <translation>全部内容</translation>
    </message>
    <message>
        <source>SearchScopeTip</source>
        <translation>只搜索标题，或搜索记录里的全部内容</translation>
    </message>
    <message>
        <source>SearchFound</source>
        <translation>找到 %1 条</translation>
    </message>
    <message>
        <source>SearchSkipped</source>
        <translation>%1 条加密记录未搜索</translation>
    </message>
    <message>
        <source>SearchFoundIn</source>
        <translation>匹配于：</translation>
    </message>
    <message>
        <source>FieldTitle</source>
        <translation>标题</translation>
    </message>
    <message>
        <source>FieldLink</source>
        <translation>链接</translation>
    </message>
    <message>
        <source>FieldTags</source>
        <translation>标签</translation>
    </message>
    <message>
        <source>FieldAccount</source>
        <translation>账号</translation>
    </message>
    <message>
        <source>FieldDocument</source>
        <translation>正文</translation>
    </message>
    <message>
        <source>Saved</source>
        <translation>已保存</translation>
    </message>
</context>
</TS>
